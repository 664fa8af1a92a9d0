// SPDX-License-Identifier: MIT
#include "fixtures.h"
#include "keys.h"
#include "offscreen.h"
#include "opacity.h"
#include "picwnd.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegion>
#include <QRegularExpression>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Everything written to a standard stream (stdout or stderr) while it lives, at the C level.
class CapturedStream
{
public:
    // Flushes the C buffers first so earlier output is not captured. It then points the stream's
    // descriptor at a temporary file and keeps a duplicate of the old descriptor to restore later.
    explicit CapturedStream(FILE *stream) : m_stream(stream), m_fd(fileno(stream))
    {
        std::fflush(m_stream);
        m_file = std::tmpfile();
        m_saved = ::dup(m_fd);
        ::dup2(fileno(m_file), m_fd);
    }
    // Restores the stream even when a failed check leaves the test before text() is called.
    ~CapturedStream() { finish(); }

    // Ends the capture on the first call. Later calls return the same bytes, because finish() does
    // nothing once m_saved is -1.
    QByteArray text()
    {
        finish();
        return m_text;
    }

private:
    // Flushes again so buffered output reaches the temporary file. It then puts the original
    // descriptor back and reads the whole file into m_text.
    void finish()
    {
        if (m_saved < 0)
            return;
        std::fflush(m_stream);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            m_text.append(buffer, qsizetype(got));
        std::fclose(m_file);
    }

    // The captured stream and its descriptor, which dup2 redirects and later restores.
    FILE *m_stream;
    int m_fd;
    FILE *m_file = nullptr;
    // Holds the duplicate of the original descriptor. It is -1 once that descriptor is back in
    // place, which makes finish() run only once.
    int m_saved = -1;
    QByteArray m_text;
};

// Runs the application's event loop until something ends it; a watchdog ends it with 99 if the
// window does not, so that a lost quit request fails instead of hanging.
int runEventLoop()
{
    // After 5 seconds the watchdog exits with 99, a code no test expects, so a missing quit shows
    // up as a failed comparison.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(5000);
    // Returns the code given to QCoreApplication::exit: 1 after a failure, 0 after X, or 99 from
    // the watchdog.
    return QCoreApplication::exec();
}

// Records where the window is when it is first shown.
class ShowWatcher : public QObject
{
public:
    std::vector<QPoint> shownAt;

protected:
    // Records the position at each Show of any widget. It returns false so the event still reaches
    // its target.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            shownAt.push_back(static_cast<QWidget *>(watched)->pos());
        return false;
    }
};

void sendKey(QWidget &window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             bool autoRepeat = false)
{
    // The event carries no text, so only the key code matters. sendEvent delivers it
    // synchronously, so the window's state can be checked right after.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QCoreApplication::sendEvent(&window, &press);
}

// What the toolkit reports back for an opacity it was given: it keeps whole 1/255 steps.
double toolkitOpacity(float opacity)
{
    // Example: 0.9f is 0.899999976, and 0.899999976 × 255 is 229.4999..., which floors to 229, so
    // the toolkit reports 229/255.
    return std::floor(double(opacity) * 255) / 255;
}

} // namespace

// Each test runs in a fresh temporary working directory (see init and cleanup), because the window
// reads config.xml from the working directory.
class TestPicWnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void placesLikeASplashScreenWithoutPlacementFile();
    void placesFromThePlacementFileBeforeShowing();
    void ignoresAnUnusablePlacementFile_data();
    void ignoresAnUnusablePlacementFile();
    void looksForThePlacementFileInTheWorkingDirectoryOnly();
    void cutsOutExactlyTheOpaqueWhitePixels_data();
    void cutsOutExactlyTheOpaqueWhitePixels();
    void ignoresMousePresses_data();
    void ignoresMousePresses();
    void failsForAPictureItCannotShow_data();
    void failsForAPictureItCannotShow();
    void opensThePictureByTheBytesOfItsName();
    void passesOnWhatTheDecoderSaysOfAPictureItShows();

    void movesAndStepsOpacityWithTheKeys_data();
    void movesAndStepsOpacityWithTheKeys();
    void passesOtherKeysOnAndStillApplies();
    void comesBackToItsPlaceOnAnyKey();
    void closesAndQuitsOnX();
    void quitsOnXPressedBeforeTheEventLoopRuns();

private:
    QString picture(const QImage &image, const QString &name = QStringLiteral("picture.png"));

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCurrent;
};

void TestPicWnd::initTestCase()
{
    // Runs once, before any test creates a window.
    quietenOffscreenWindowWarnings();
}

void TestPicWnd::init()
{
    // A new directory is created for each test function and each data row, so pictures and
    // placement files never carry over between rows.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestPicWnd::cleanup()
{
    // Restores the old directory before deleting the temporary one, so the process is never left
    // in a removed directory.
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

QString TestPicWnd::picture(const QImage &image, const QString &name)
{
    // Writes the image into this test's directory and returns the path that the window is then
    // given.
    return savePicture(QDir(m_dir->path()), name, image);
}

namespace {

// The picture most tests show: 40x30, opaque, with holes.
QImage sticker()
{
    return stickerPicture(40, 30);
}

} // namespace

// A QSplashScreen built from the same pixmap with the same flag gives the position the window must
// take when there is no config.xml.
void TestPicWnd::placesLikeASplashScreenWithoutPlacementFile()
{
    const QString path = picture(sticker());
    const QSplashScreen reference(QPixmap(path), Qt::WindowStaysOnTopHint);

    // Captures stdout so the test can prove nothing was printed when no placement was read.
    CapturedStream out(stdout);
    PicWnd window(path);
    QVERIFY(window.isVisible());
    QCOMPARE(window.storedPosition(), reference.pos());
    QCOMPARE(window.pos(), reference.pos());
    QCOMPARE(window.size(), QSize(40, 30));
    QCOMPARE(out.text(), QByteArray());
}

void TestPicWnd::placesFromThePlacementFileBeforeShowing()
{
    const QString path = picture(sticker());
    // Padding, a plus sign and leading zeros must not matter. The window prints the placement it
    // took as "x y".
    writeFile(QStringLiteral("config.xml"), "<x> -40 </x>\n<y> +0030 </y>\n");

    // The window is shown from inside its constructor; catch the first show of any widget.
    ShowWatcher watcher;
    // Installed on the whole application so that it sees the show happening inside the PicWnd
    // constructor.
    qApp->installEventFilter(&watcher);
    CapturedStream out(stdout);
    PicWnd window(path);
    qApp->removeEventFilter(&watcher);

    QCOMPARE(out.text(), QByteArray("-40 30\n"));
    QCOMPARE(window.storedPosition(), QPoint(-40, 30));
    QCOMPARE(window.pos(), QPoint(-40, 30));
    QVERIFY(!watcher.shownAt.empty());
    // The first show is already at the stored place, so the window never appears at the default
    // position first.
    QCOMPARE(watcher.shownAt.front(), QPoint(-40, 30));
}

// Each row is content the placement reader rejects: nothing at all, too few fields, words where
// numbers are due, and a y beyond the int range.
void TestPicWnd::ignoresAnUnusablePlacementFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only x") << QByteArray("a 10 b");
    QTest::newRow("not numbers") << QByteArray("a b c d e f");
    QTest::newRow("out of range") << QByteArray("a 1 b c 4294967296 d");
}

void TestPicWnd::ignoresAnUnusablePlacementFile()
{
    QFETCH(QByteArray, content);
    const QString path = picture(sticker());
    writeFile(QStringLiteral("config.xml"), content);
    const QSplashScreen reference(QPixmap(path), Qt::WindowStaysOnTopHint);

    CapturedStream out(stdout);
    PicWnd window(path);
    // A rejected file prints nothing and leaves the window where a splash screen would go.
    QCOMPARE(out.text(), QByteArray());
    QCOMPARE(window.storedPosition(), reference.pos());
    QCOMPARE(window.pos(), reference.pos());
}

void TestPicWnd::looksForThePlacementFileInTheWorkingDirectoryOnly()
{
    // The picture and a valid config.xml sit in a subdirectory. Entering it and leaving it again
    // makes sure it is not the working directory when the window opens.
    const QString path = picture(sticker(), QStringLiteral("elsewhere/picture.png"));
    writeFile(m_dir->filePath(QStringLiteral("elsewhere/config.xml")), "a 7 b c 8 d");
    QVERIFY(QDir::setCurrent(m_dir->filePath(QStringLiteral("elsewhere"))));
    QVERIFY(QDir::setCurrent(m_dir->path()));

    CapturedStream out(stdout);
    PicWnd window(QStringLiteral("elsewhere/picture.png"));
    QCOMPARE(out.text(), QByteArray());
    QVERIFY(window.isVisible());
    // If the subdirectory's config.xml had been used, the window would sit at (7, 8).
    QVERIFY(window.pos() != QPoint(7, 8));
}

// The second row of the mixed image is the first one reversed, so each kind of pixel appears at
// both edges.
void TestPicWnd::cutsOutExactlyTheOpaqueWhitePixels_data()
{
    QTest::addColumn<QImage>("image");

    QImage mixed(6, 2, QImage::Format_ARGB32);
    const QRgb row[] = {0xffffffffu, 0xfffeffffu, 0xfefffffe,
                        0x80ffffffu, 0x00ffffffu, 0x00000000u};
    for (int x = 0; x < 6; ++x) {
        mixed.setPixel(x, 0, row[x]);
        mixed.setPixel(x, 1, row[5 - x]);
    }
    QTest::newRow("white, near-white, translucent, transparent") << mixed;

    QImage opaque(8, 5, QImage::Format_RGB32);
    opaque.fill(0xff102030u);
    QTest::newRow("no white at all") << opaque;

    QTest::newRow("checkerboard") << checkerboard(16, 9);

    QTest::newRow("sticker") << sticker();
}

void TestPicWnd::cutsOutExactlyTheOpaqueWhitePixels()
{
    QFETCH(QImage, image);
    PicWnd window(picture(image));
    // The mask must equal the opaque part exactly, not merely cover it.
    QCOMPARE(window.mask(), opaquePart(image));

    // The window's own pixels are transparent there too (for compositors that draw the window
    // without its shape), and the picture elsewhere.
    const QImage drawn =
        window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage expected = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(drawn.size(), image.size());
    // An opaque white pixel must be drawn fully transparent (0). Every other pixel must match the
    // premultiplied picture.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(drawn.pixel(x, y),
                     image.pixel(x, y) == 0xffffffffu ? 0u : expected.pixel(x, y));
}

// Includes a button beyond the three main ones.
void TestPicWnd::ignoresMousePresses_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("middle") << Qt::MiddleButton;
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("back") << Qt::BackButton;
}

void TestPicWnd::ignoresMousePresses()
{
    QFETCH(Qt::MouseButton, button);
    PicWnd window(picture(sticker()));
    const QPoint before = window.pos();

    // A click and a double click land inside the picture. Neither may move, hide or re-store the
    // window.
    QTest::mouseClick(&window, button, Qt::NoModifier, QPoint(15, 15));
    QTest::mouseDClick(&window, button, Qt::NoModifier, QPoint(15, 15));
    QVERIFY(window.isVisible());
    QCOMPARE(window.pos(), before);
    QCOMPARE(window.storedPosition(), before);
}

// Each row gives a path the window cannot show, optional content to write there, and a piece of
// the one expected error line.
void TestPicWnd::failsForAPictureItCannotShow_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content"); // written to path unless null
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("missing") << QStringLiteral("missing.png") << QByteArray()
                             << QByteArray("No such file or directory");
    QTest::newRow("empty path") << QString() << QByteArray() << QByteArray("No such file");
    QTest::newRow("directory") << QStringLiteral(".") << QByteArray() << QByteArray("directory");
    QTest::newRow("not a picture")
        << QStringLiteral("notes.png") << QByteArray("just text\n") << QByteArray("notes.png: ");
    // A picture that is entirely opaque white would be cut away completely, so it is refused with
    // its own message.
    QImage white(20, 10, QImage::Format_RGB32);
    white.fill(0xffffffffu);
    QTest::newRow("all opaque white") << QStringLiteral("white.png") << encoded(white, "png")
                                      << QByteArray("white.png: the picture is all opaque white");
    // What the decoder says of it (libpng's own error) is held back: the one line says it.
    QTest::newRow("damaged PNG") << QStringLiteral("cut.png") << encoded(sticker(), "png").left(100)
                                 << QByteArray("cut.png: ");
}

void TestPicWnd::failsForAPictureItCannotShow()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, reason);
    // A null content leaves the path as it is: missing, empty, or the directory itself.
    if (!content.isNull())
        writeFile(path, content);
    // A valid placement file is present, so an empty stdout below shows the window gave up before
    // reading it.
    writeFile(QStringLiteral("config.xml"), "a 1 b c 2 d");

    CapturedStream out(stdout);
    CapturedStream err(stderr);
    std::unique_ptr<PicWnd> window = std::make_unique<PicWnd>(path);
    // A window that failed is never shown.
    QVERIFY(!window->isVisible());
    // The quit is queued: the event loop ends with 1 as soon as it runs.
    QCOMPARE(runEventLoop(), 1);
    QVERIFY(!window->isVisible());

    // The error goes to stderr as "picwnd: ", then the path as encoded file-name bytes, then ": ",
    // then the reason.
    const QByteArray message = err.text();
    QCOMPARE(out.text(), QByteArray()); // the placement file was not read
    const QByteArray prefix = "picwnd: " + QFile::encodeName(path) + ": ";
    QVERIFY2(message.startsWith(prefix), message);
    QVERIFY2(message.contains(reason), message);
    // Exactly one newline, at the end: one line and nothing more.
    QCOMPARE(message.count('\n'), 1);
    QVERIFY(message.endsWith('\n'));
}

// A file name is bytes: one that is not valid UTF-8 (here Latin-1, as older systems wrote them)
// names its file all the same, and a message about it gives those bytes back.
void TestPicWnd::opensThePictureByTheBytesOfItsName()
{
    // The name's bytes go straight to fopen, so the file on disk carries exactly those bytes as
    // its name.
    const QByteArray name("caf\xe9.png");
    {
        // With AutoCloseHandle the QFile closes the handle at the end of the block, so the PNG is
        // complete before the window opens it.
        QFile file;
        QVERIFY(file.open(std::fopen(name.constData(), "wb"), QIODevice::WriteOnly,
                          QFileDevice::AutoCloseHandle));
        QVERIFY(sticker().save(&file, "PNG"));
    }
    {
        CapturedStream err(stderr);
        // Opening the file by these bytes must succeed and print nothing.
        const PicWnd window(name);
        QVERIFY(window.isVisible());
        QCOMPARE(window.size(), QSize(40, 30));
        QCOMPARE(err.text(), QByteArray());
    }

    CapturedStream err(stderr);
    // A missing file with such a name must fail, and its error line must carry the name's original
    // bytes.
    const PicWnd missing(QByteArray("gar\xe7on.png"));
    QVERIFY(!missing.isVisible());
    QCOMPARE(runEventLoop(), 1);
    QCOMPARE(err.text(), QByteArray("picwnd: gar\xe7on.png: No such file or directory\n"));
}

// A picture that the decoder shows with a warning (an ancillary chunk whose checksum is wrong,
// which libpng skips) is shown, and the warning is passed on as the decoder gave it.
void TestPicWnd::passesOnWhatTheDecoderSaysOfAPictureItShows()
{
    // Starts from a valid PNG of the sticker.
    QByteArray png = encoded(sticker(), "png");
    // After the signature (8 bytes) and the header chunk (25 bytes): a text chunk with a checksum
    // of 0.
    png.insert(33, QByteArray("\0\0\0\x05tEXtab\0cd\0\0\0\0", 17));
    writeFile(QStringLiteral("checksum.png"), png);

    // The decoder's warning arrives as an info message. ignoreMessage swallows it and also fails
    // the test if it never comes.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("libpng warning: .*CRC")));
    const PicWnd window(QStringLiteral("checksum.png"));
    QVERIFY(window.isVisible());
    QCOMPARE(window.size(), sticker().size());
}

// Each character of keys is sent as one key press with the row's modifiers and auto-repeat flag.
// The row gives the expected total offset and stored opacity.
void TestPicWnd::movesAndStepsOpacityWithTheKeys_data()
{
    QTest::addColumn<QString>("keys"); // one key a letter, by its key code
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<float>("opacity");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    // Adds one row for each table entry that moves the window, named and typed by its upper-case
    // letter, expecting exactly that step at full opacity.
    for (const KeyEffect &key : keyEffects)
        if (!key.step.isNull())
            QTest::addRow("%c", QChar::fromLatin1(key.letter).toUpper().toLatin1())
                << QString(QChar::fromLatin1(key.letter).toUpper()) << none << false << key.step
                << opacityLevels[0];
    // Modifiers are ignored, so Shift, Ctrl or several together leave a letter's effect unchanged.
    row("Shift+D") << QStringLiteral("D") << Qt::KeyboardModifiers(Qt::ShiftModifier) << false
                   << QPoint(1, 0) << opacityLevels[0];
    row("Ctrl+D") << QStringLiteral("D") << Qt::KeyboardModifiers(Qt::ControlModifier) << false
                  << QPoint(1, 0) << opacityLevels[0];
    row("Ctrl+Alt+Meta+N") << QStringLiteral("N")
                           << (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) << false
                           << QPoint() << opacityLevels[1];
    // Auto-repeated presses count like separate ones: four L at 20 each give 80.
    row("held L repeats") << QStringLiteral("LLLL") << none << true << QPoint(80, 0)
                          << opacityLevels[0];
    // Ten J at -20 each give -200.
    row("ten J from the start") << QStringLiteral("JJJJJJJJJJ") << none << false << QPoint(-200, 0)
                                << opacityLevels[0];
    // Each move key pressed once: the three sets of four cancel out.
    row("round trip") << QStringLiteral("WASDTFGHIJKL") << none << false << QPoint()
                      << opacityLevels[0];
    // M is refused at the top, so the opacity stays at level 0.
    row("M at full opacity") << QStringLiteral("M") << none << false << QPoint()
                             << opacityLevels[0];
    row("N") << QStringLiteral("N") << none << false << QPoint() << opacityLevels[1];
    row("N then M") << QStringLiteral("NM") << none << false << QPoint() << opacityLevels[0];
    row("five N") << QStringLiteral("NNNNN") << none << false << QPoint() << opacityLevels[5];
    row("ten N stop at the lowest")
        << QStringLiteral("NNNNNNNNNN") << none << false << QPoint() << opacityLevels[9];
    row("nine N nine M") << QStringLiteral("NNNNNNNNNMMMMMMMMM") << none << false << QPoint()
                         << opacityLevels[0];
    // Two H give +20 in x, K gives +20 in y, and two N lower the opacity to level 2.
    row("moves and steps") << QStringLiteral("HNHNK") << none << false << QPoint(20, 20)
                           << opacityLevels[2];
    // Letters outside the table change neither position nor opacity.
    row("other letters") << QStringLiteral("EQZ") << none << false << QPoint() << opacityLevels[0];
}

void TestPicWnd::movesAndStepsOpacityWithTheKeys()
{
    QFETCH(QString, keys);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(QPoint, offset);
    QFETCH(float, opacity);

    PicWnd window(picture(sticker()));
    // Both the window's own stored position and the toolkit's pos must move by the offset.
    const QPoint start = window.storedPosition();
    // An upper-case letter's code point equals Qt's key code for that letter, so each character is
    // sent as its key.
    for (const QChar key : keys)
        sendKey(window, key.unicode(), modifiers, autoRepeat);

    QCOMPARE(window.storedPosition(), start + offset);
    QCOMPARE(window.pos(), start + offset);
    QCOMPARE(window.storedOpacity(), opacity); // exact: the levels are single-precision values
    // The toolkit's value is compared with the stored level floored to a 1/255 step, not with the
    // level itself.
    QCOMPARE(window.windowOpacity(), toolkitOpacity(opacity));
}

void TestPicWnd::passesOtherKeysOnAndStillApplies()
{
    PicWnd window(picture(sticker()));
    const QPoint home = window.storedPosition();

    // A key of the table is consumed; any other goes to the base handler, which ignores it.
    QKeyEvent handled(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &handled);
    // Accepted means the window consumed the key.
    QVERIFY(handled.isAccepted());
    QCOMPARE(window.storedPosition(), home + QPoint(1, 0));

    for (const int key : {int(Qt::Key_Left), int(Qt::Key_Escape), int(Qt::Key_Space),
                          int(Qt::Key_E), int(Qt::Key_Shift), int(Qt::Key_F1)}) {
        QKeyEvent other(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &other);
        // The key code in hex is the failure message, naming the key that was wrongly accepted.
        QVERIFY2(!other.isAccepted(), qPrintable(QString::number(key, 16)));
        QCOMPARE(window.storedPosition(), home + QPoint(1, 0));
        QVERIFY(window.isVisible());
    }
}

// Any key first sends the window back to its stored position, even after it was moved from
// outside.
void TestPicWnd::comesBackToItsPlaceOnAnyKey()
{
    PicWnd window(picture(sticker()));
    const QPoint home = window.storedPosition();

    for (const int key : {int(Qt::Key_Escape), int(Qt::Key_M), int(Qt::Key_Q)}) {
        window.move(home + QPoint(123, -45));
        sendKey(window, key);
        QCOMPARE(window.pos(), home);
    }
    // S steps from the stored place, not from (3, 4), so the result is home + (0, 1).
    window.move(3, 4);
    sendKey(window, Qt::Key_S);
    QCOMPARE(window.pos(), home + QPoint(0, 1));
}

void TestPicWnd::closesAndQuitsOnX()
{
    PicWnd window(picture(sticker()));

    // Delivered by the event loop, so that the quit it asks for ends that loop.
    QCoreApplication::postEvent(&window,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier));
    // 0 is the exit code of a normal quit, and the window is closed by then.
    QCOMPARE(runEventLoop(), 0);
    QVERIFY(!window.isVisible());
}

void TestPicWnd::quitsOnXPressedBeforeTheEventLoopRuns()
{
    // The splash screen handles events while it is shown, before the event loop has started: an X
    // typed then must still end the program once the loop runs.
    PicWnd window(picture(sticker()));
    // The key is sent directly with no event loop running. The window closes at once, and the quit
    // takes effect when the loop starts.
    sendKey(window, Qt::Key_X);
    QVERIFY(!window.isVisible());
    QCOMPARE(runEventLoop(), 0);
}

// QTEST_MAIN creates a QApplication, which the widgets here need.
QTEST_MAIN(TestPicWnd)
#include "tst_picwnd.moc"

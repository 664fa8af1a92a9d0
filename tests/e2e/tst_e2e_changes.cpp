// SPDX-License-Identifier: MIT
// The desktop as it changes under a running picwnd, and what users bring to it: a compositor that
// stops and starts, keyboard layouts of other scripts, photos that carry an orientation, a
// script that reads the trace line while the window is up, a window manager that gives windows
// a border.

#include "endtoendtest.h"
#include "fixtures.h"
#include "picwndprocess.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdint>
#include <memory>

namespace {

const QColor background(displayBackground);
constexpr int waitMs = 5000;

// A program run on the test display until the object ends.
class Helper
{
public:
    Helper(const QProcessEnvironment &environment, const QString &program,
           const QStringList &arguments = {})
    {
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }
    ~Helper() { stop(); }
    Helper(const Helper &) = delete;
    Helper &operator=(const Helper &) = delete;

    [[nodiscard]] bool isRunning() const { return m_process.state() == QProcess::Running; }
    void stop()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// Runs a program on the test display to its end; true when it succeeded.
bool run(const QProcessEnvironment &environment, const QString &program,
         const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return process.waitForFinished(waitMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// What the screen shows of an opaque picture without a compositor where its outline is too
// intricate to be cut out exactly: the picture itself, its white as white.
QImage asItIs(const QImage &picture)
{
    return picture.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestEndToEndChanges : public EndToEndTest
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void followsACompositorThatComesAndGoes_data();
    void followsACompositorThatComesAndGoes();
    void takesKeysOnEveryLayout_data();
    void takesKeysOnEveryLayout();
    void showsPhotosUpright_data();
    void showsPhotosUpright();
    void movesAtOnceFromWhereTheWindowManagerHoldsIt();
    void writesTheTraceLineAtOnce();
    void showsThePictureWhileTheProgramIsStopped();
    void putsThePictureAtItsPositionPastABorder();
};

void TestEndToEndChanges::initTestCase()
{
    XSession::Options options;
    options.compositor = false;
    startDisplay(options);
}

void TestEndToEndChanges::init()
{
    freshStart();
}

void TestEndToEndChanges::followsACompositorThatComesAndGoes_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<bool>("intricate");
    // Black and white pixels in turn: 80,000 rectangles, cut out only in 2x2 squares without a
    // compositor, none of which is all white: the picture is shown as it is there.
    QTest::newRow("intricate") << checkerboard(400, 400) << true;
    QTest::newRow("sticker") << stickerPicture(120, 90) << false;
}

void TestEndToEndChanges::followsACompositorThatComesAndGoes()
{
    QFETCH(QImage, picture);
    QFETCH(bool, intricate);
    saveQuickly(QDir(m_dir->path()), QStringLiteral("picture.png"), picture);
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "a 100 b c 80 d");
    PicwndProcess picwnd(*m_session, {}, m_dir->path());
    const xcb_window_t window = picwnd.waitForWindow(*m_x);
    QVERIFY2(window != XCB_NONE, picwnd.standardError().constData());
    const QRect area(QPoint(100, 80), picture.size());
    const QByteArray message = "outline of more than 10000 rectangles";
    const QByteArray line = "picwnd: picture.png: " + message +
                            ": without a compositor, white is cut out only in whole squares of "
                            "2x2 pixels\n";

    // Without a compositor: the white is the picture's, never black.
    const QImage uncomposited = intricate ? asItIs(picture) : seenOver(picture, background);
    verifyScreen(*m_x, area, uncomposited);
    if (intricate)
        QVERIFY(picwnd.waitForStandardError(line, waitMs));
    else
        QCOMPARE(picwnd.standardError(), QByteArray());

    // A compositor starts: the white shows what is below, within a second or so.
    {
        Helper compositor(m_session->environment(), QStringLiteral("xcompmgr"));
        QVERIFY(compositor.isRunning());
        verifyScreen(*m_x, area, seenOver(picture, background), 3000);
        // It ends (or crashes): the white is the picture's again, and the user is told again
        // that it is not cut out exactly.
    }
    verifyScreen(*m_x, area, uncomposited, 3000);
    if (intricate)
        QVERIFY(picwnd.waitForStandardError(line + line, waitMs));
    else
        QCOMPARE(picwnd.standardError(), QByteArray());

    // And once more, to the compositor's state.
    Helper compositor(m_session->environment(), QStringLiteral("xcompmgr"));
    verifyScreen(*m_x, area, seenOver(picture, background), 3000);
    QVERIFY(focusByClick(*m_x, window));
    m_x->tapKey('x');
    QVERIFY(picwnd.waitForExit(waitMs));
    QCOMPARE(picwnd.exitCode(), 0);
}

void TestEndToEndChanges::takesKeysOnEveryLayout_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<char>("key"); // pressed as the key that gives this letter on a US layout
    QTest::addColumn<QPoint>("step");

    // The Russian layout active, the US one second: the key of H gives a Cyrillic letter, and
    // acts as H.
    QTest::newRow("ru,us: H") << QStringList{QStringLiteral("-layout"), QStringLiteral("ru,us")}
                              << 'h' << QPoint(10, 0);
    QTest::newRow("ru,us: W") << QStringList{QStringLiteral("-layout"), QStringLiteral("ru,us")}
                              << 'w' << QPoint(0, -1);
    QTest::newRow("gr,us: L") << QStringList{QStringLiteral("-layout"), QStringLiteral("gr,us")}
                              << 'l' << QPoint(20, 0);
    // A Latin layout keeps its printed letters: on AZERTY the key of US Q is labelled A.
    QTest::newRow("fr: A") << QStringList{QStringLiteral("-layout"), QStringLiteral("fr")} << 'q'
                           << QPoint(-1, 0);
    QTest::newRow("fr: Z is no key of picwnd")
        << QStringList{QStringLiteral("-layout"), QStringLiteral("fr")} << 'w' << QPoint();
}

void TestEndToEndChanges::takesKeysOnEveryLayout()
{
    QFETCH(QStringList, layout);
    QFETCH(char, key);
    QFETCH(QPoint, step);
    savePicture(QDir(m_dir->path()), QStringLiteral("picture.png"), stickerPicture(64, 48));
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "a 300 b c 200 d");
    PicwndProcess picwnd(*m_session, {}, m_dir->path());
    const xcb_window_t window = picwnd.waitForWindow(*m_x);
    QVERIFY(window != XCB_NONE);
    QVERIFY(focusByClick(*m_x, window));

    // The key codes of the US layout, pressed with the other layout active.
    const std::uint8_t code = m_x->keycodeOf(std::uint32_t(key));
    const std::uint8_t x = m_x->keycodeOf('x');
    const std::uint8_t n = m_x->keycodeOf('n');
    QVERIFY(code != 0 && x != 0 && n != 0);
    QVERIFY(run(m_session->environment(), QStringLiteral("setxkbmap"), layout));
    const auto restore = qScopeGuard([&] {
        run(m_session->environment(), QStringLiteral("setxkbmap"), {QStringLiteral("us")});
    });

    m_x->tapKeycode(code);
    if (!step.isNull()) {
        QVERIFY2(
            m_x->waitUntil(
                [&] { return m_x->geometry(window).topLeft() == QPoint(300, 200) + step; }, waitMs),
            qPrintable(QStringLiteral("at %1,%2")
                           .arg(m_x->geometry(window).x())
                           .arg(m_x->geometry(window).y())));
    } else {
        // Handled (N's opacity shows it) without moving.
        m_x->tapKeycode(n);
        QVERIFY(m_x->waitUntil([&] { return windowOpacity(*m_x, window) < 0.95; }, waitMs));
        QCOMPARE(m_x->geometry(window).topLeft(), QPoint(300, 200));
    }
    if (layout.last() != QLatin1String("fr")) {
        m_x->tapKeycode(x);
        QVERIFY2(picwnd.waitForExit(waitMs), "X did not end it");
        QCOMPARE(picwnd.exitCode(), 0);
    }
}

void TestEndToEndChanges::showsPhotosUpright_data()
{
    QTest::addColumn<int>("transformation");
    // The eight EXIF orientations, as the camera writes them.
    for (int t = 0; t < 8; ++t)
        QTest::addRow("transformation %d", t) << t;
}

void TestEndToEndChanges::showsPhotosUpright()
{
    QFETCH(int, transformation);
    // Wider than high, with a white hole away from the middle: turned or mirrored, the window's
    // size and the place of the hole show it.
    const QImage picture = stickerPicture(90, 50);
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(100);
    writer.setTransformation(QImageIOHandler::Transformations(transformation));
    QVERIFY(writer.write(picture));
    writeFile(m_dir->filePath(QStringLiteral("photo.jpg")), file.data());
    // What every picture viewer shows: the photo upright.
    QBuffer saved(&file.buffer());
    saved.open(QIODevice::ReadOnly);
    QImageReader reader(&saved);
    reader.setAutoTransform(true);
    const QImage upright = reader.read();
    QCOMPARE(upright.size(), transformation & QImageIOHandler::TransformationRotate90
                                 ? QSize(50, 90)
                                 : QSize(90, 50));

    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "a 200 b c 100 d");
    PicwndProcess picwnd(*m_session, {QStringLiteral("photo.jpg")}, m_dir->path());
    const xcb_window_t window = picwnd.waitForWindow(*m_x);
    QVERIFY(window != XCB_NONE);
    QCOMPARE(m_x->geometry(window), QRect(QPoint(200, 100), upright.size()));
    QVERIFY(sameArea(m_x->shape(window), opaquePart(upright)));
    verifyScreen(*m_x, m_x->geometry(window), seenOver(upright, background));
}

void TestEndToEndChanges::movesAtOnceFromWhereTheWindowManagerHoldsIt()
{
    // Placed far off the screen: openbox keeps a tenth of the window on it, and the first key
    // towards the screen moves it from there, at once.
    savePicture(QDir(m_dir->path()), QStringLiteral("picture.png"), stickerPicture(64, 48));
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "a 100000 b c 100 d");
    PicwndProcess picwnd(*m_session, {}, m_dir->path());
    const xcb_window_t window = picwnd.waitForWindow(*m_x);
    QVERIFY(window != XCB_NONE);
    QVERIFY(picwnd.waitForStandardOutput("100000 100\n", waitMs));
    QVERIFY(focusByClick(*m_x, window));
    // As a person presses the key: a moment after the window has appeared.
    QVERIFY(m_x->syncWithWindowManager());
    QTest::qWait(150);
    const QPoint held = m_x->geometry(window).topLeft();
    QVERIFY2(held.x() < 1024 && held.x() > 1024 - 64,
             qPrintable(QStringLiteral("at %1,%2").arg(held.x()).arg(held.y())));
    m_x->tapKey('j');
    QVERIFY2(m_x->waitUntil([&] { return m_x->geometry(window).topLeft() == held - QPoint(20, 0); },
                            waitMs),
             qPrintable(QStringLiteral("at %1,%2, held at %3,%4")
                            .arg(m_x->geometry(window).x())
                            .arg(m_x->geometry(window).y())
                            .arg(held.x())
                            .arg(held.y())));
}

// The X server draws the picture by itself from the moment the window is mapped: stopped right
// then, as a busy or swapped-out program is, before it has painted anything, picwnd shows its
// picture all the same (a large one, which a program would take a while to paint).
void TestEndToEndChanges::showsThePictureWhileTheProgramIsStopped()
{
    const XSession bare(XSession::Options::bare());
    QVERIFY2(bare.error().isEmpty(), qPrintable(bare.error()));
    XClient x(bare.display());
    QVERIFY(x.isConnected());
    x.selectEvents(x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    const QImage picture = stickerPicture(1000, 700);
    savePicture(QDir(m_dir->path()), QStringLiteral("picture.png"), picture);
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "a 10 b c 20 d");
    PicwndProcess picwnd(bare, {}, m_dir->path());
    const auto pid = static_cast<pid_t>(picwnd.pid());
    QVERIFY(x.waitForEvent(
        [](const xcb_generic_event_t &event) {
            return (event.response_type & 0x7f) == XCB_MAP_NOTIFY;
        },
        waitMs));
    QVERIFY(::kill(pid, SIGSTOP) == 0);
    const auto goOn = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    verifyScreen(x, QRect(QPoint(10, 20), picture.size()), seenOver(picture, background));
}

void TestEndToEndChanges::writesTheTraceLineAtOnce()
{
    savePicture(QDir(m_dir->path()), QStringLiteral("picture.png"), stickerPicture(64, 48));
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "a -12 b c 345 d");
    // Standard output is a pipe: the line is there while the window is up.
    PicwndProcess picwnd(*m_session, {}, m_dir->path());
    QVERIFY2(picwnd.waitForStandardOutput("-12 345\n", waitMs),
             "the trace line did not arrive while picwnd ran");
    QVERIFY(picwnd.isRunning());
}

void TestEndToEndChanges::putsThePictureAtItsPositionPastABorder()
{
    // dwm gives every window a border of one pixel, and puts the border's corner where the
    // window asks to be; the picture's own top-left pixel goes to the position all the same,
    // and stays on it as the keys move the window.
    XSession session(XSession::Options::bare());
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    XClient x(session.display());
    Helper dwm(session.environment(), QStringLiteral("dwm"));
    QVERIFY(
        x.waitUntil([&] { return x.hasProperty(x.root(), "_NET_SUPPORTING_WM_CHECK"); }, waitMs));

    const QImage picture = stickerPicture(64, 48);
    savePicture(QDir(m_dir->path()), QStringLiteral("picture.png"), picture);
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "a 200 b c 150 d");
    PicwndProcess picwnd(session, {}, m_dir->path());
    const xcb_window_t window = picwnd.waitForWindow(x);
    QVERIFY(window != XCB_NONE);
    const auto at = [&](QPoint place) {
        return x.waitUntil([&] { return x.geometry(window).topLeft() == place; }, waitMs);
    };
    QVERIFY2(
        at(QPoint(200, 150)),
        qPrintable(
            QStringLiteral("at %1,%2").arg(x.geometry(window).x()).arg(x.geometry(window).y())));
    verifyScreen(x, QRect(QPoint(200, 150), picture.size()), seenOver(picture, background));
    QVERIFY(focusByClick(x, window));
    x.tapKey('h');
    QVERIFY(at(QPoint(210, 150)));
    x.tapKey('s');
    QVERIFY(at(QPoint(210, 151)));
    x.tapKey('x');
    QVERIFY(picwnd.waitForExit(waitMs));
}

QTEST_MAIN(TestEndToEndChanges)
#include "tst_e2e_changes.moc"

// SPDX-License-Identifier: MIT
// The real picwnd on a real X server, with openbox and xcompmgr: what a user sees of the window.

#include "endtoendtest.h"
#include "fixtures.h"
#include "picwndprocess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QTest>

#include <memory>
#include <sys/stat.h>

namespace {

const QColor background(displayBackground);
const QSize screen(1024, 768);
constexpr int exitTimeoutMs = 5000;

// Where a splash screen of this size goes: centred on the screen.
QPoint centred(QSize size)
{
    QRect rect(QPoint(), size);
    rect.moveCenter(QRect(QPoint(), screen).center());
    return rect.topLeft();
}

} // namespace

class TestEndToEndWindow : public EndToEndTest
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void showsThePictureShapedOnTopAndWithoutFrame();
    void placesOffTheScreenWhereNoWindowManagerInterferes_data();
    void placesOffTheScreenWhereNoWindowManagerInterferes();
    void keepsNearWhiteTranslucentAndTransparentPixels();
    void showsThePictureHoweverItReachesTheServer_data();
    void showsThePictureHoweverItReachesTheServer();
    void appearsCentredWithoutPlacementFile();
    void ignoresMousePresses();
    void failsAtOnceForAPictureItCannotShow_data();
    void failsAtOnceForAPictureItCannotShow();
    void findsThePictureAfterToolkitOptions_data();
    void findsThePictureAfterToolkitOptions();
    void resolvesPathsAgainstTheWorkingDirectory();

private:
    // Starts picwnd in the test's directory and waits for its window.
    std::unique_ptr<PicwndProcess> show(const QStringList &arguments, xcb_window_t &window);
    // Ends a running picwnd with the X key, as a user does; returns its standard output.
    QByteArray quitWithX(PicwndProcess &picwnd, xcb_window_t window);
};

void TestEndToEndWindow::initTestCase()
{
    startDisplay();
}

void TestEndToEndWindow::init()
{
    freshStart();
}

std::unique_ptr<PicwndProcess> TestEndToEndWindow::show(const QStringList &arguments,
                                                        xcb_window_t &window)
{
    auto picwnd = std::make_unique<PicwndProcess>(*m_session, arguments, m_dir->path());
    window = picwnd->waitForWindow(*m_x);
    return picwnd;
}

QByteArray TestEndToEndWindow::quitWithX(PicwndProcess &picwnd, xcb_window_t window)
{
    if (!focusByClick(*m_x, window)) {
        qWarning("picwnd did not get the focus");
        return {};
    }
    m_x->tapKey('x');
    if (!picwnd.waitForExit(exitTimeoutMs)) {
        qWarning("picwnd did not end on X");
        return {};
    }
    if (picwnd.exitStatus() != QProcess::NormalExit || picwnd.exitCode() != 0)
        qWarning("picwnd ended with %d", picwnd.exitCode());
    return picwnd.standardOutput();
}

void TestEndToEndWindow::showsThePictureShapedOnTopAndWithoutFrame()
{
    const QImage image = stickerPicture(64, 48);
    savePicture(QDir(m_dir->path()), QStringLiteral("sticker.png"), image);
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "<x> 100 </x>\n<y> +0120 </y>\n");

    xcb_window_t window = XCB_NONE;
    auto picwnd = show({QStringLiteral("sticker.png")}, window);
    QVERIFY(window != XCB_NONE);

    const QRect geometry = m_x->geometry(window);
    QCOMPARE(geometry, QRect(100, 120, 64, 48));
    QVERIFY(sameArea(m_x->shape(window), opaquePart(image)));

    // Kept above, out of the taskbar and the pager; an ordinary window to the window manager (the
    // toolkit names KDE's override type first for a frameless window), of a fixed size.
    const std::vector<std::uint32_t> state = m_x->cardinals(window, "_NET_WM_STATE");
    for (const char *name :
         {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        QVERIFY2(std::find(state.begin(), state.end(), m_x->atom(name)) != state.end(), name);
    const std::vector<std::uint32_t> type = m_x->cardinals(window, "_NET_WM_WINDOW_TYPE");
    QVERIFY(std::find(type.begin(), type.end(), m_x->atom("_NET_WM_WINDOW_TYPE_NORMAL")) !=
            type.end());
    QVERIFY(std::find(type.begin(), type.end(), m_x->atom("_NET_WM_WINDOW_TYPE_SPLASH")) ==
            type.end());
    // WM_NORMAL_HINTS: flags, then x, y, width, height, minimum and maximum width and height.
    const std::vector<std::uint32_t> hints = m_x->cardinals(window, "WM_NORMAL_HINTS");
    QVERIFY(hints.size() >= 9);
    QCOMPARE(hints[5], 64u);
    QCOMPARE(hints[6], 48u);
    QCOMPARE(hints[7], 64u);
    QCOMPARE(hints[8], 48u);
    // No frame: the window manager adds no border, so its frame is exactly the window.
    const std::vector<std::uint32_t> extents = m_x->cardinals(window, "_NET_FRAME_EXTENTS");
    QCOMPARE(extents, std::vector<std::uint32_t>(4, 0));
    QCOMPARE(m_x->geometry(m_x->parent(window)), geometry);

    verifyScreen(*m_x, geometry, seenOver(image, background));

    QCOMPARE(quitWithX(*picwnd, window), QByteArray("100 120\n"));
    QCOMPARE(picwnd->exitCode(), 0);
    QCOMPARE(picwnd->standardError(), QByteArray());
}

void TestEndToEndWindow::placesOffTheScreenWhereNoWindowManagerInterferes_data()
{
    QTest::addColumn<QByteArray>("placement");
    QTest::addColumn<QPoint>("place");

    QTest::newRow("partly off") << QByteArray("<x> -30 </x>\n<y> -7 </y>\n") << QPoint(-30, -7);
    // X coordinates are 16-bit: 65636 would wrap around to 100, on the screen. The window stays
    // at the far end of what X can reach instead, out of sight as asked.
    QTest::newRow("beyond X's range")
        << QByteArray("<x> 65636 </x>\n<y> 65636 </y>\n") << QPoint(32767, 32767);
}

void TestEndToEndWindow::placesOffTheScreenWhereNoWindowManagerInterferes()
{
    QFETCH(QByteArray, placement);
    QFETCH(QPoint, place);

    // Window managers may keep a new window inside the screen (openbox does); the program
    // itself places it exactly where the file says, off the screen too.
    XSession session(XSession::Options::bare());
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    XClient x(session.display());

    const QImage image = stickerPicture(64, 48);
    savePicture(QDir(m_dir->path()), QStringLiteral("picture.png"), image);
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), placement);

    PicwndProcess picwnd(session, {}, m_dir->path());
    const xcb_window_t window = picwnd.waitForWindow(x);
    QVERIFY(window != XCB_NONE);
    QCOMPARE(x.geometry(window), QRect(place, image.size()));
    QVERIFY(sameArea(x.shape(window), opaquePart(image)));
    // What shows of it on the screen, and nothing at (100, 100), where 65636 would have wrapped.
    const QRect onScreen = QRect(place, image.size()).intersected(QRect(0, 0, 1024, 768));
    if (!onScreen.isEmpty())
        verifyScreen(x, onScreen, seenOver(image, background).copy(onScreen.translated(-place)));
    QImage nothing(image.size(), QImage::Format_RGB32);
    nothing.fill(background);
    verifyScreen(x, QRect(QPoint(100, 100), image.size()), nothing);
}

void TestEndToEndWindow::keepsNearWhiteTranslucentAndTransparentPixels()
{
    QImage image(8, 4, QImage::Format_ARGB32);
    image.fill(0xffffffffu);
    const QRgb kept[] = {0xfffeffffu, 0xfffffffeu, 0xfeffffffu, 0x80ffffffu,
                         0x00ffffffu, 0x00000000u, 0xff000000u};
    for (int i = 0; i < 7; ++i)
        image.setPixel(i, i % 4, kept[i]);
    savePicture(QDir(m_dir->path()), QStringLiteral("alpha.png"), image);

    xcb_window_t window = XCB_NONE;
    auto picwnd = show({QStringLiteral("alpha.png")}, window);
    QVERIFY(window != XCB_NONE);
    QVERIFY(sameArea(m_x->shape(window), opaquePart(image)));
}

void TestEndToEndWindow::showsThePictureHoweverItReachesTheServer_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<bool>("overTcp");
    // An opaque picture is decoded into memory that the X server reads; one with alpha, and any
    // picture for a server reached over the network (ssh -X), goes through the connection.
    QTest::newRow("opaque, in shared memory") << QImage::Format_RGB32 << false;
    QTest::newRow("with alpha, through the socket") << QImage::Format_ARGB32 << false;
    QTest::newRow("opaque, over TCP") << QImage::Format_RGB32 << true;
}

void TestEndToEndWindow::showsThePictureHoweverItReachesTheServer()
{
    QFETCH(QImage::Format, format);
    QFETCH(bool, overTcp);

    XSession::Options options = XSession::Options::bare();
    options.serverArguments << QStringLiteral("-listen") << QStringLiteral("tcp");
    XSession session(options);
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    XClient x(session.display());

    const QImage image = stickerPicture(300, 200).convertToFormat(format);
    savePicture(QDir(m_dir->path()), QStringLiteral("picture.png"), image);
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "<x> 40 </x>\n<y> 30 </y>\n");
    QProcessEnvironment environment = session.environment();
    if (overTcp)
        environment.insert(QStringLiteral("DISPLAY"),
                           QStringLiteral("127.0.0.1") + session.display());

    PicwndProcess picwnd(environment, {}, m_dir->path());
    const xcb_window_t window = picwnd.waitForWindow(x);
    QVERIFY2(window != XCB_NONE, picwnd.standardError().constData());
    QCOMPARE(x.geometry(window), QRect(QPoint(40, 30), image.size()));
    QVERIFY(sameArea(x.shape(window), opaquePart(image)));
    verifyScreen(x, QRect(QPoint(40, 30), image.size()), seenOver(image, background));
    QCOMPARE(picwnd.standardError(), QByteArray());
}

void TestEndToEndWindow::appearsCentredWithoutPlacementFile()
{
    const QImage image = stickerPicture(90, 50);
    savePicture(QDir(m_dir->path()), QStringLiteral("picture.png"), image);

    xcb_window_t window = XCB_NONE;
    auto picwnd = show({}, window);
    QVERIFY(window != XCB_NONE);
    QCOMPARE(m_x->geometry(window), QRect(centred(image.size()), image.size()));
    verifyScreen(*m_x, QRect(centred(image.size()), image.size()), seenOver(image, background));

    // No placement file read: nothing on standard output.
    QCOMPARE(quitWithX(*picwnd, window), QByteArray());
    QCOMPARE(picwnd->exitCode(), 0);
}

void TestEndToEndWindow::ignoresMousePresses()
{
    const QImage image = stickerPicture(64, 48);
    savePicture(QDir(m_dir->path()), QStringLiteral("picture.png"), image);
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "a 300 b c 200 d");

    xcb_window_t window = XCB_NONE;
    auto picwnd = show({}, window);
    QVERIFY(window != XCB_NONE);
    const QRect home = m_x->geometry(window);

    // Press every button on the picture (a splash screen would hide on the first).
    for (int button = 1; button <= 5; ++button)
        m_x->click(home.topLeft() + QPoint(32, 12), button);
    QVERIFY(focusByClick(*m_x, window));

    // The key press after the clicks is handled after them: once it has moved the window, the
    // clicks have been seen too.
    m_x->tapKey('d');
    QVERIFY(m_x->waitUntil([&] { return m_x->geometry(window) == home.translated(1, 0); }, 5000));
    QVERIFY(m_x->isViewable(window));
    QVERIFY(picwnd->isRunning());
}

void TestEndToEndWindow::failsAtOnceForAPictureItCannotShow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("missing default") << QStringList() << QByteArray("picwnd: picture.png: ");
    QTest::newRow("missing") << QStringList{QStringLiteral("nothing.png")}
                             << QByteArray("picwnd: nothing.png: No such file or directory\n");
    QTest::newRow("empty argument") << QStringList{QString()} << QByteArray("picwnd: : ");
    QTest::newRow("directory") << QStringList{QStringLiteral("folder")}
                               << QByteArray("picwnd: folder: Is a directory\n");
    QTest::newRow("not a picture")
        << QStringList{QStringLiteral("notes.png")} << QByteArray("picwnd: notes.png: ");
    QTest::newRow("truncated") << QStringList{QStringLiteral("truncated.png")}
                               << QByteArray("picwnd: truncated.png: ");
    QTest::newRow("zero bytes") << QStringList{QStringLiteral("empty.png")}
                                << QByteArray("picwnd: empty.png: ");
    // Never opened: a FIFO without a writer would keep the decoder waiting for ever, and a
    // device such as /dev/zero never ends.
    QTest::newRow("FIFO") << QStringList{QStringLiteral("fifo.png")}
                          << QByteArray("picwnd: fifo.png: Not a regular file\n");
    QTest::newRow("device") << QStringList{QStringLiteral("/dev/zero")}
                            << QByteArray("picwnd: /dev/zero: Not a regular file\n");
    QTest::newRow("dangling link")
        << QStringList{QStringLiteral("dangling.png")}
        << QByteArray("picwnd: dangling.png: No such file or directory\n");
    // All of it would be cut out: an invisible window, which nothing could focus or close.
    QTest::newRow("all opaque white")
        << QStringList{QStringLiteral("white.png")}
        << QByteArray("picwnd: white.png: the picture is all opaque white, which is cut out: "
                      "nothing of it would be shown\n");
}

void TestEndToEndWindow::failsAtOnceForAPictureItCannotShow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    writeFile(m_dir->filePath(QStringLiteral("notes.png")), "not a picture\n");
    const QString whole =
        savePicture(QDir(m_dir->path()), QStringLiteral("whole.png"), stickerPicture(200, 200));
    QFile picture(whole);
    QVERIFY(picture.open(QIODevice::ReadOnly));
    writeFile(m_dir->filePath(QStringLiteral("truncated.png")), picture.read(picture.size() / 2));
    writeFile(m_dir->filePath(QStringLiteral("empty.png")), QByteArray());
    QImage white(40, 30, QImage::Format_RGB32);
    white.fill(Qt::white);
    savePicture(QDir(m_dir->path()), QStringLiteral("white.png"), white);
    QCOMPARE(
        ::mkfifo(QFile::encodeName(m_dir->filePath(QStringLiteral("fifo.png"))).constData(), 0644),
        0);
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nowhere.png")),
                        m_dir->filePath(QStringLiteral("dangling.png"))));
    // Present, but never read when the picture cannot be shown.
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "a 10 b c 10 d");

    PicwndProcess picwnd(*m_session, arguments, m_dir->path());
    QVERIFY2(picwnd.waitForExit(exitTimeoutMs), "picwnd waits instead of ending");
    QCOMPARE(picwnd.exitStatus(), QProcess::NormalExit);
    QCOMPARE(picwnd.exitCode(), 1);
    QCOMPARE(picwnd.standardOutput(), QByteArray());
    const QByteArray error = picwnd.standardError();
    QVERIFY2(error.startsWith(message), error.constData());
    QCOMPARE(error.count('\n'), 1);
    QVERIFY(error.endsWith('\n'));
    QCOMPARE(m_x->mapNotifyCount(), 0);
}

void TestEndToEndWindow::findsThePictureAfterToolkitOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QSize>("size");

    const QSize chosen(70, 40);
    const QSize fallback(30, 20); // picture.png
    QTest::newRow("option before")
        << QStringList{QStringLiteral("-reverse"), QStringLiteral("chosen.png")} << chosen;
    QTest::newRow("option with value before")
        << QStringList{QStringLiteral("-name"), QStringLiteral("other"),
                       QStringLiteral("chosen.png")}
        << chosen;
    QTest::newRow("option after") << QStringList{QStringLiteral("chosen.png"),
                                                 QStringLiteral("-reverse")}
                                  << chosen;
    QTest::newRow("option alone") << QStringList{QStringLiteral("-reverse")} << fallback;
    QTest::newRow("later arguments ignored")
        << QStringList{QStringLiteral("chosen.png"), QStringLiteral("picture.png"),
                       QStringLiteral("missing.png")}
        << chosen;
    QTest::newRow("leading minus is a path")
        << QStringList{QStringLiteral("-chosen.png")} << chosen;
    QTest::newRow("non-ASCII name") << QStringList{QStringLiteral("B\u00e4r.png")} << chosen;
}

void TestEndToEndWindow::findsThePictureAfterToolkitOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QSize, size);

    const QDir dir(m_dir->path());
    const QImage chosen = stickerPicture(70, 40);
    savePicture(dir, QStringLiteral("chosen.png"), chosen);
    savePicture(dir, QStringLiteral("-chosen.png"), chosen);
    savePicture(dir, QStringLiteral("B\u00e4r.png"), chosen);
    savePicture(dir, QStringLiteral("picture.png"), stickerPicture(30, 20));

    xcb_window_t window = XCB_NONE;
    auto picwnd = show(arguments, window);
    QVERIFY2(window != XCB_NONE, picwnd->standardError().constData());
    QCOMPARE(m_x->geometry(window).size(), size);
}

void TestEndToEndWindow::resolvesPathsAgainstTheWorkingDirectory()
{
    // A copy of the program beside a picture.png of its own, started from elsewhere.
    const QDir dir(m_dir->path());
    QVERIFY(dir.mkpath(QStringLiteral("bin")));
    const QString program = dir.filePath(QStringLiteral("bin/picwnd"));
    QVERIFY(QFile::copy(PicwndProcess::defaultProgram(), program));
    savePicture(dir, QStringLiteral("bin/picture.png"), stickerPicture(30, 20));
    writeFile(dir.filePath(QStringLiteral("bin/config.xml")), "a 1 b c 2 d");
    savePicture(dir, QStringLiteral("work/pictures/mine.png"), stickerPicture(50, 60));
    writeFile(dir.filePath(QStringLiteral("work/pictures/config.xml")), "a 3 b c 4 d");

    {
        PicwndProcess picwnd(*m_session, {QStringLiteral("pictures/mine.png")},
                             dir.filePath(QStringLiteral("work")), program);
        const xcb_window_t window = picwnd.waitForWindow(*m_x);
        QVERIFY(window != XCB_NONE);
        // Neither the placement file beside the program nor the one beside the picture counts.
        QCOMPARE(m_x->geometry(window), QRect(centred(QSize(50, 60)), QSize(50, 60)));
    }
    {
        // No picture.png in the working directory: the one beside the program is not used.
        PicwndProcess picwnd(*m_session, {}, dir.filePath(QStringLiteral("work")), program);
        QVERIFY(picwnd.waitForExit(exitTimeoutMs));
        QCOMPARE(picwnd.exitCode(), 1);
    }
}

QTEST_MAIN(TestEndToEndWindow)
#include "tst_e2e_window.moc"

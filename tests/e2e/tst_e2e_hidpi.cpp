// SPDX-License-Identifier: MIT
// picwnd at device pixel ratios other than 1: every device pixel of the window shows the picture
// pixel under its centre, and the desktop exactly where that pixel is opaque white.

#include "endtoendtest.h"
#include "fixtures.h"
#include "picwndprocess.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegion>
#include <QTest>

#include <cstdint>

namespace {

const QColor background(displayBackground);

// Neighbouring pixels all differ, so a pixel shown one place off shows; single white pixels, a
// white block, white along the edges, and near-white pixels that stay part of the window.
QImage intricatePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            QRgb colour = qRgb(30 + (x * 37) % 200, 30 + (y * 53) % 200, (x + y) % 2 ? 70 : 190);
            if ((x % 7 == 3 && y % 5 == 2) ||
                (x >= width / 3 && x < width / 3 + 5 && y >= 4 && y < 9) ||
                ((x == 0 || x == width - 1) && y % 3 == 0) || y == height - 1)
                colour = qRgb(255, 255, 255);
            else if (x % 11 == 5 && y % 4 == 1)
                colour = qRgb(254, 255, 255);
            image.setPixel(x, y, colour);
        }
    return image;
}

// The picture pixel under the centre of device pixel i of count, for a picture of size pixels.
int under(int i, int count, int size)
{
    return static_cast<int>((2 * std::int64_t{i} + 1) * size / (2 * std::int64_t{count}));
}

// The picture as deviceSize device pixels show it, each the picture pixel under its centre.
QImage sampled(const QImage &picture, QSize deviceSize)
{
    QImage pixels(deviceSize, QImage::Format_RGB32);
    for (int y = 0; y < deviceSize.height(); ++y)
        for (int x = 0; x < deviceSize.width(); ++x)
            pixels.setPixel(x, y,
                            picture.pixel(under(x, deviceSize.width(), picture.width()),
                                          under(y, deviceSize.height(), picture.height())));
    return pixels;
}

// What the window shows of picture in deviceSize device pixels over the background.
QImage shownPicture(const QImage &picture, QSize deviceSize)
{
    return seenOver(sampled(picture, deviceSize), background);
}

// Which of those pixels are part of the window.
QRegion shownShape(const QImage &picture, QSize deviceSize)
{
    return opaquePart(sampled(picture, deviceSize));
}

// The toolkit maps logical pixels to device pixels by multiplying and rounding.
int device(int logical, double ratio)
{
    return qRound(logical * ratio);
}

} // namespace

class TestEndToEndHighDpi : public EndToEndTest
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void cutOutMatchesTheDrawnPictureInDevicePixels_data();
    void cutOutMatchesTheDrawnPictureInDevicePixels();
    void drawsItselfAnewOnAScreenOfAnotherRatio_data();
    void drawsItselfAnewOnAScreenOfAnotherRatio();
};

void TestEndToEndHighDpi::initTestCase()
{
    startDisplay();
}

void TestEndToEndHighDpi::init()
{
    freshStart();
}

void TestEndToEndHighDpi::cutOutMatchesTheDrawnPictureInDevicePixels_data()
{
    QTest::addColumn<QString>("scaleFactor");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("pixels");  // of the picture file
    QTest::addColumn<QSize>("logical"); // the window's size in logical pixels

    const QSize odd(41, 31);
    const QSize doubled(82, 62);
    QTest::newRow("ratio 1") << QStringLiteral("1") << QStringLiteral("picture.png") << odd << odd;
    QTest::newRow("ratio 1.5") << QStringLiteral("1.5") << QStringLiteral("picture.png") << odd
                               << odd;
    QTest::newRow("ratio 2") << QStringLiteral("2") << QStringLiteral("picture.png") << odd << odd;
    // A picture made for ratio 2 has half its pixel size in logical pixels everywhere.
    QTest::newRow("@2x at ratio 1")
        << QStringLiteral("1") << QStringLiteral("picture@2x.png") << doubled << odd;
    QTest::newRow("@2x at ratio 2")
        << QStringLiteral("2") << QStringLiteral("picture@2x.png") << doubled << odd;
    QTest::newRow("@2x at ratio 1.5")
        << QStringLiteral("1.5") << QStringLiteral("picture@2x.png") << doubled << odd;
}

void TestEndToEndHighDpi::cutOutMatchesTheDrawnPictureInDevicePixels()
{
    QFETCH(QString, scaleFactor);
    QFETCH(QString, name);
    QFETCH(QSize, pixels);
    QFETCH(QSize, logical);
    const double ratio = scaleFactor.toDouble();

    const QImage picture = intricatePicture(pixels.width(), pixels.height());
    savePicture(QDir(m_dir->path()), name, picture);
    // The placement file and the keys work in logical pixels.
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "a 100 b c 120 d");

    QProcessEnvironment environment = m_session->environment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
    PicwndProcess picwnd(environment, {name}, m_dir->path());
    const xcb_window_t window = picwnd.waitForWindow(*m_x);
    QVERIFY2(window != XCB_NONE, picwnd.standardError().constData());

    const QSize deviceSize(device(logical.width(), ratio), device(logical.height(), ratio));
    QRect expected(QPoint(device(100, ratio), device(120, ratio)), deviceSize);
    QCOMPARE(m_x->geometry(window), expected);
    QVERIFY(sameArea(m_x->shape(window), shownShape(picture, deviceSize)));
    const QImage shown = shownPicture(picture, deviceSize);
    verifyScreen(*m_x, expected, shown);

    // Right 10 and down 2 logical pixels.
    QVERIFY(focusByClick(*m_x, window));
    for (const char key : {'h', 's', 's'})
        m_x->tapKey(static_cast<std::uint32_t>(key));
    expected.moveTopLeft(QPoint(device(110, ratio), device(122, ratio)));
    QVERIFY2(m_x->waitUntil([&] { return m_x->geometry(window) == expected; }, 5000),
             qPrintable(QStringLiteral("at %1,%2")
                            .arg(m_x->geometry(window).x())
                            .arg(m_x->geometry(window).y())));
    verifyScreen(*m_x, expected, shown);
}

// A desktop of two screens side by side, the right one at twice the left one's scale (as a laptop
// with an external monitor of another pixel density): the window, moved across with the keys, is
// drawn and cut out anew in the device pixels of the screen it is on, from what picwnd read of the
// picture at its start. With a compositor the window has alpha and its white is cut out of its
// pixels too; without one the window has none, and the white is left to its shape alone.
void TestEndToEndHighDpi::drawsItselfAnewOnAScreenOfAnotherRatio_data()
{
    QTest::addColumn<bool>("compositor");
    QTest::newRow("with a compositor") << true;
    QTest::newRow("without a compositor") << false;
}

void TestEndToEndHighDpi::drawsItselfAnewOnAScreenOfAnotherRatio()
{
    QFETCH(bool, compositor);
    XSession::Options options;
    options.compositor = compositor;
    options.screens = {QStringLiteral("1440x600x24")};
    options.monitors = {QRect(0, 0, 800, 600), QRect(800, 0, 640, 480)};
    const XSession session(options);
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    XClient x(session.display());
    QVERIFY(x.isConnected());

    const QSize logical(41, 31);
    const QImage picture = intricatePicture(logical.width(), logical.height());
    savePicture(QDir(m_dir->path()), QStringLiteral("picture.png"), picture);
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "a 730 b c 100 d");
    QProcessEnvironment environment = session.environment();
    environment.insert(QStringLiteral("QT_SCREEN_SCALE_FACTORS"),
                       QStringLiteral("picwnd-test-0=1;picwnd-test-1=2"));
    PicwndProcess picwnd(environment, {}, m_dir->path());
    const xcb_window_t window = picwnd.waitForWindow(x);
    QVERIFY2(window != XCB_NONE, picwnd.standardError().constData());

    // Waits until the window has size device pixels and the shape of the picture drawn in them,
    // and then checks what the screen shows of it, wherever it is.
    const auto verifyDrawnAt = [&](QSize size) {
        const QRegion shape = shownShape(picture, size);
        QVERIFY2(x.waitUntil(
                     [&] {
                         return x.geometry(window).size() == size &&
                                sameArea(x.shape(window), shape);
                     },
                     5000),
                 qPrintable(QStringLiteral("%1x%2 device pixels")
                                .arg(x.geometry(window).width())
                                .arg(x.geometry(window).height())));
        verifyScreen(x, x.geometry(window), shownPicture(picture, size));
    };

    verifyDrawnAt(logical);
    QCOMPARE(x.geometry(window).topLeft(), QPoint(730, 100));
    QVERIFY(focusByClick(x, window));
    // The picture is drawn anew from what picwnd read at its start: the file may be gone.
    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("picture.png"))));

    // Two steps of 20 to the right leave the window's centre on the left screen; the third takes
    // it across onto the right one.
    for (const int left : {750, 770}) {
        x.tapKey('l');
        QVERIFY2(
            x.waitUntil([&] { return x.geometry(window).topLeft() == QPoint(left, 100); }, 5000),
            qPrintable(QStringLiteral("at %1").arg(x.geometry(window).x())));
    }
    x.tapKey('l');
    verifyDrawnAt(logical * 2);
    const QPoint centre = x.geometry(window).center();
    QVERIFY2(QRect(800, 0, 640, 480).contains(centre),
             qPrintable(QStringLiteral("centre at %1,%2").arg(centre.x()).arg(centre.y())));

    // One step back takes it onto the left screen again, at ratio 1, where it was before.
    x.tapKey('j');
    verifyDrawnAt(logical);
    QCOMPARE(x.geometry(window).topLeft(), QPoint(770, 100));
}

QTEST_MAIN(TestEndToEndHighDpi)
#include "tst_e2e_hidpi.moc"

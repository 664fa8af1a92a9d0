// SPDX-License-Identifier: MIT
#include "screenpicture.h"
#include "shape.h"

#include <QImage>
#include <QRegion>
#include <QSize>
#include <QTest>

#include <vector>

namespace {

// Rows of distinct pixels: the value of each is its column.
QImage row(int width, int height = 1)
{
    // Pixel (x, y) has red x, so the red value of a scaled pixel names its source column while
    // widths stay below 256.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x, 0, 0));
    return image;
}

// Reads only row 0, giving the source column of each pixel across.
std::vector<int> indices(const QImage &image)
{
    std::vector<int> result;
    for (int x = 0; x < image.width(); ++x)
        result.push_back(qRed(image.pixel(x, 0)));
    return result;
}

} // namespace

class TestScreenPicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsThePixelUnderEachCentre_data();
    void showsThePixelUnderEachCentre();
    void drawsThePictureAndItsKeptPixelsAlike();
    void coversEveryDevicePixelInLogicalPixels();
};

// Each device pixel shows the source pixel under its centre. For 4 pixels at 1.5, device pixel 2
// is centred at 2.5 and 2.5 / 1.5 ≈ 1.67 lands in column 1. For 3 pixels at 1.5 there are 5 device
// pixels, and pixel 1's centre at 1.5 maps by 3/5 to 0.9, which is column 0.
void TestScreenPicture::showsThePixelUnderEachCentre_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<std::vector<int>>("expected");

    QTest::newRow("same size") << 4 << 1.0 << std::vector<int>{0, 1, 2, 3};
    QTest::newRow("doubled") << 3 << 2.0 << std::vector<int>{0, 0, 1, 1, 2, 2};
    QTest::newRow("by 1.5") << 4 << 1.5 << std::vector<int>{0, 1, 1, 2, 3, 3};
    QTest::newRow("halved: every second pixel") << 6 << 0.5 << std::vector<int>{1, 3, 5};
    QTest::newRow("odd size by 1.5") << 3 << 1.5 << std::vector<int>{0, 0, 1, 2, 2};
}

void TestScreenPicture::showsThePixelUnderEachCentre()
{
    QFETCH(int, from);
    QFETCH(qreal, ratio);
    QFETCH(std::vector<int>, expected);
    const QImage picture = row(from);
    // The mask of kept pixels is passed with the picture. Only the scaled pixels are checked here.
    const QImage scaled = pictureForScreen(picture, keptPixels(picture), ratio).pixels;
    QCOMPARE(scaled.width(), static_cast<int>(expected.size()));
    QCOMPARE(indices(scaled), expected);
}

void TestScreenPicture::drawsThePictureAndItsKeptPixelsAlike()
{
    // Every third pixel opaque white, to be cut out.
    QImage picture = row(8);
    // Makes columns 2 and 5 white.
    for (int x = 2; x < picture.width(); x += 3)
        picture.setPixel(x, 0, qRgb(255, 255, 255));
    const QImage kept = keptPixels(picture);

    // At ratio 1 the picture and its mask come back unchanged.
    const ScreenPicture same = pictureForScreen(picture, kept, 1.0);
    QCOMPARE(same.pixels, picture);
    QCOMPARE(same.pixels.devicePixelRatio(), 1.0);
    QCOMPARE(same.kept, kept);

    // Each device pixel is kept exactly where the picture pixel it shows is, at any ratio.
    for (const qreal ratio : {1.25, 1.5, 2.0, 3.0}) {
        const ScreenPicture shown = pictureForScreen(picture, kept, ratio);
        QCOMPARE(shown.pixels.size(), deviceSize(QSize(8, 1), ratio));
        QCOMPARE(shown.pixels.devicePixelRatio(), ratio);
        QCOMPARE(shown.kept, keptPixels(shown.pixels));
    }

    // A picture made for ratio 2 is shown as it is there, and at half its size at ratio 1.
    QImage made = row(8, 2);
    made.setDevicePixelRatio(2.0);
    const QImage madeKept = keptPixels(made);
    const ScreenPicture asMade = pictureForScreen(made, madeKept, 2.0);
    QCOMPARE(asMade.pixels.devicePixelRatio(), 2.0);
    QCOMPARE(asMade.pixels, made);
    const ScreenPicture ordinary = pictureForScreen(made, madeKept, 1.0);
    QCOMPARE(ordinary.pixels.size(), QSize(4, 1));
    QCOMPARE(indices(ordinary.pixels), (std::vector<int>{1, 3, 5, 7}));
    QCOMPARE(ordinary.kept, keptPixels(ordinary.pixels));
}

// Device pixels map to every logical pixel they touch, so the shape loses no device pixel.
void TestScreenPicture::coversEveryDevicePixelInLogicalPixels()
{
    const QRegion device = QRegion(0, 0, 1, 1) + QRegion(3, 2, 3, 1);
    QCOMPARE(logicalShape(device, 1.0), device);
    // At 1.5, device pixel 0 lies in logical pixel 0; 3..5 in 2..3; row 2 in row 1.
    QCOMPARE(logicalShape(device, 1.5), QRegion(0, 0, 1, 1) + QRegion(2, 1, 2, 1));
}

QTEST_MAIN(TestScreenPicture)
#include "tst_screenpicture.moc"

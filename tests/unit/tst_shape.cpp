// SPDX-License-Identifier: MIT
#include "fixtures.h"
#include "shape.h"

#include <QBitmap>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRandomGenerator>
#include <QRect>
#include <QRegion>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <vector>

Q_DECLARE_METATYPE(QImage::Format)

namespace {

constexpr QRgb white = 0xffffffffu;

// What the window's shape used to be made with, and has to stay identical to.
QBitmap toolkitMask(const QPixmap &pixmap)
{
    QColor opaqueWhite;
    opaqueWhite.setRgb(255, 255, 255, 255);
    return pixmap.createMaskFromColor(opaqueWhite);
}

QRegion toolkitShape(const QPixmap &pixmap)
{
    return QRegion(toolkitMask(pixmap));
}

// How many pixels of kept differ from the toolkit's mask: in both, the pixels that stay are black
// (colour 1) and the ones cut out white (colour 0).
int pixelsUnlikeTheToolkitsMask(const QImage &kept, const QPixmap &pixmap)
{
    const QImage mask = toolkitMask(pixmap).toImage();
    if (kept.size() != mask.size())
        return -1;
    int unlike = 0;
    for (int y = 0; y < kept.height(); ++y)
        for (int x = 0; x < kept.width(); ++x)
            unlike += kept.pixel(x, y) != mask.pixel(x, y);
    return unlike;
}

// The window's shape off X11: the toolkit's region of the kept pixels.
QRegion shapeOf(const QImage &picture)
{
    return QRegion(QBitmap::fromImage(keptPixels(picture)));
}

QImage filled(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Pixels drawn from colours, with the given share of opaque white.
QImage noise(int width, int height, double whiteShare, quint32 seed,
             const std::vector<QRgb> &colours = {0xff000000u, 0xff336699u, 0xfffeffffu, 0xfffffffeu,
                                                 0xfeffffffu, 0x80ffffffu, 0x00ffffffu,
                                                 0x00000000u})
{
    QRandomGenerator random(seed);
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           random.generateDouble() < whiteShare
                               ? white
                               : colours[random.bounded(quint32(colours.size()))]);
    return image;
}

// Rows taken from a few patterns, each repeated a few times: single runs that line up, rows of
// two runs that repeat, empty rows and rows whose first run matches the single run above. The
// toolkit builds such regions through every one of its paths (extending a rectangle downwards,
// appending, and rebuilding everything through its general union), in changing order.
QImage repeatedRows(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    const auto row = [width](std::initializer_list<std::pair<int, int>> runs) {
        std::vector<bool> kept(std::size_t(width), false);
        for (const auto &[from, to] : runs)
            for (int x = from; x <= to; ++x)
                kept[std::size_t(x)] = true;
        return kept;
    };
    const std::vector<std::vector<bool>> patterns = {
        row({{2, 5}}),
        row({{2, 5}, {8, 9}}),
        row({{2, 5}, {8, 9}, {11, 11}}),
        row({}),
        row({{0, 11}}),
        row({{8, 9}}),
        row({{2, 5}, {7, 9}}),
        row({{0, 0}, {2, 5}}),
    };
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height;) {
        const std::vector<bool> &pattern = patterns[random.bounded(quint32(patterns.size()))];
        for (int repeat = int(random.bounded(1, 4)); repeat > 0 && y < height; --repeat, ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, pattern[std::size_t(x)] ? 0xff204080u : white);
    }
    return image;
}

// A ring on white: rows of one run above and below rows of two.
QImage ring(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(white);
    const double c = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double dx = x + 0.5 - c, dy = y + 0.5 - c;
            const double d = dx * dx + dy * dy;
            if (d < c * c * 0.8 && d > c * c * 0.2)
                image.setPixel(x, y, 0xffc04000u);
        }
    return image;
}

} // namespace

class TestShape : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isTheToolkitsMaskRegion_data();
    void isTheToolkitsMaskRegion();
    void isTheToolkitsMaskRegionInEveryFormat_data();
    void isTheToolkitsMaskRegionInEveryFormat();
    void keepsEverythingButOpaqueWhite();
    void isEmptyForANullPicture();
    void cutsTheWhiteOutOfThePixels_data();
    void cutsTheWhiteOutOfThePixels();
    void coarsensTheCutOutToWholeSquares_data();
    void coarsensTheCutOutToWholeSquares();
    void marksTheKeptPixelsBitByBit_data();
    void marksTheKeptPixelsBitByBit();
    void appliesTheShapeAsTheWidgetsMask_data();
    void appliesTheShapeAsTheWidgetsMask();
};

void TestShape::isTheToolkitsMaskRegion_data()
{
    QTest::addColumn<QImage>("image");

    QImage mixed(6, 2, QImage::Format_ARGB32);
    const QRgb row[] = {white, 0xfffeffffu, 0xfeffffffu, 0x80ffffffu, 0x00ffffffu, 0xfffffffeu};
    for (int x = 0; x < 6; ++x) {
        mixed.setPixel(x, 0, row[x]);
        mixed.setPixel(x, 1, row[5 - x]);
    }
    QTest::newRow("white, near-white, translucent, transparent") << mixed;
    QTest::newRow("alpha gradient") << [] {
        QImage image(40, 9, QImage::Format_ARGB32);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 40; ++x)
                image.setPixel(x, y, x % 3 ? white : qRgba(255, 255, 255, 255 - x * 6 - y));
        return image;
    }();
    QTest::newRow("all white") << filled(70, 5, white);
    QTest::newRow("no white") << filled(70, 5, 0xff102030u);
    QTest::newRow("all near-white") << filled(65, 3, 0xfffeffffu);
    QTest::newRow("all transparent white") << filled(65, 3, 0x00ffffffu);
    QTest::newRow("checkerboard") << checkerboard(67, 31);
    QTest::newRow("ring") << ring(61);
    for (quint32 seed = 1; seed <= 6; ++seed)
        QTest::addRow("repeated rows %u", seed) << repeatedRows(12, 300, seed);
    QTest::newRow("noise 30% white") << noise(200, 150, 0.3, 7);
    QTest::newRow("noise 90% white") << noise(200, 150, 0.9, 8);
    QTest::newRow("noise 5% white") << noise(200, 150, 0.05, 9);
    QTest::newRow("noise of white and black") << noise(128, 64, 0.5, 10, {0xff000000u});
    for (const int width : {1, 2, 63, 64, 65, 127, 128, 129, 191})
        QTest::addRow("width %d", width) << noise(width, 9, 0.5, quint32(width), {0xff000000u});
    QTest::newRow("1x200") << noise(1, 200, 0.5, 11);
    QTest::newRow("200x1") << noise(200, 1, 0.5, 12);
    QTest::newRow("1x1 white") << filled(1, 1, white);
    QTest::newRow("1x1 black") << filled(1, 1, 0xff000000u);
    QTest::newRow("3000x7") << noise(3000, 7, 0.3, 13);
    QTest::newRow("3000x7 long runs") << [] {
        QImage image = filled(3000, 7, white);
        for (int y = 0; y < 7; ++y)
            for (int x = 100 * y; x < 3000 - 50 * y; ++x)
                image.setPixel(x, y, 0xff000000u);
        return image;
    }();
}

void TestShape::isTheToolkitsMaskRegion()
{
    QFETCH(QImage, image);
    // As the program gets the picture: a pixmap in the platform's own format.
    const QPixmap pixmap = QPixmap::fromImage(image);
    const QRegion expected = toolkitShape(pixmap);

    // The bitmap that goes to the X server is the toolkit's mask bit for bit.
    QCOMPARE(pixelsUnlikeTheToolkitsMask(keptPixels(pixmap.toImage()), pixmap), 0);
    QVERIFY(sameArea(shapeOf(pixmap.toImage()), expected));
}

void TestShape::isTheToolkitsMaskRegionInEveryFormat_data()
{
    QTest::addColumn<QImage::Format>("format");
#define FORMAT(name) QTest::newRow(#name) << QImage::Format_##name
    FORMAT(RGB32);
    FORMAT(ARGB32);
    FORMAT(ARGB32_Premultiplied);
    FORMAT(RGB16);
    FORMAT(RGB888);
    FORMAT(BGR888);
    FORMAT(RGBX8888);
    FORMAT(RGBA8888);
    FORMAT(RGBA8888_Premultiplied);
    FORMAT(ARGB4444_Premultiplied);
    FORMAT(A2RGB30_Premultiplied);
    FORMAT(RGB30);
    FORMAT(RGBA64);
    FORMAT(RGBA64_Premultiplied);
    FORMAT(RGBA16FPx4);
    FORMAT(Grayscale8);
    FORMAT(Grayscale16);
    FORMAT(Alpha8);
    FORMAT(Indexed8);
    FORMAT(Mono);
    FORMAT(MonoLSB);
#undef FORMAT
}

void TestShape::isTheToolkitsMaskRegionInEveryFormat()
{
    QFETCH(QImage::Format, format);
    // Noise with runs that cross the 32-pixel steps of the scan, and more rows than one band of
    // the conversion.
    const QImage image = noise(150, 70, 0.4, 21).convertToFormat(format);
    const QPixmap pixmap = QPixmap::fromImage(image, Qt::NoFormatConversion);
    QCOMPARE(pixmap.toImage().format(), format);

    QCOMPARE(pixelsUnlikeTheToolkitsMask(keptPixels(image), pixmap), 0);
    QVERIFY(sameArea(shapeOf(image), toolkitShape(pixmap)));
}

void TestShape::keepsEverythingButOpaqueWhite()
{
    // The rule itself, spelled out: only exactly opaque white goes.
    QImage image(6, 1, QImage::Format_ARGB32);
    const QRgb row[] = {white, 0xfffeffffu, white, 0x00ffffffu, 0x80ffffffu, white};
    for (int x = 0; x < 6; ++x)
        image.setPixel(x, 0, row[x]);
    QVERIFY(sameArea(shapeOf(image), QRegion(1, 0, 1, 1) + QRegion(3, 0, 2, 1)));

    // RGB32 reads as opaque whatever its unused top byte holds: in the 32 pixels a time of the
    // fast scan and in the rest of a row alike.
    QImage rgb(70, 1, QImage::Format_ARGB32);
    for (int x = 0; x < rgb.width(); ++x)
        rgb.setPixel(x, 0,
                     (uint(x * 37) & 0xffu) << 24 |
                         (x == 1 || x == 33 || x == 68 ? 0xfffffeu : 0xffffffu));
    QVERIFY(rgb.reinterpretAsFormat(QImage::Format_RGB32));
    QVERIFY(
        sameArea(shapeOf(rgb), QRegion(1, 0, 1, 1) + QRegion(33, 0, 1, 1) + QRegion(68, 0, 1, 1)));
    QVERIFY(sameArea(shapeOf(rgb), toolkitShape(QPixmap::fromImage(rgb, Qt::NoFormatConversion))));
}

void TestShape::isEmptyForANullPicture()
{
    QVERIFY(keptPixels(QImage()).isNull());
    QVERIFY(shapeOf(QImage()).isEmpty());
}

void TestShape::cutsTheWhiteOutOfThePixels_data()
{
    QTest::addColumn<QImage>("image");
    // Pictures as decoded, which a pixmap holds in the display's opaque format or in
    // premultiplied ARGB.
    const QImage mixed = noise(70, 9, 0.4, 41);
    QTest::newRow("with alpha") << mixed;
    QTest::newRow("opaque") << mixed.convertToFormat(QImage::Format_RGB32);
    QTest::newRow("grey") << mixed.convertToFormat(QImage::Format_Grayscale8);
    QTest::newRow("indexed") << mixed.convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("all white") << filled(33, 2, white).convertToFormat(QImage::Format_RGB32);
    QTest::newRow("no white") << filled(33, 2, 0xff336699u).convertToFormat(QImage::Format_RGB32);
}

// The window's own pixels: transparent where the picture is opaque white, as they were
// elsewhere, so that a compositor that ignores the shape shows the same outline.
void TestShape::cutsTheWhiteOutOfThePixels()
{
    QFETCH(QImage, image);
    const QPixmap original = QPixmap::fromImage(image);
    const QImage shown = original.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);

    // Its own pixels, held by nothing else, as a loaded picture's are.
    QImage picture = image.copy();
    const QImage kept = keptPixels(picture);
    QCOMPARE(pixelsUnlikeTheToolkitsMask(kept, original), 0);
    cutOut(picture, kept);

    const QImage cut = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(cut.size(), image.size());
    bool anyCut = false;
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x) {
            const bool isWhite = shown.pixel(x, y) == white;
            anyCut = anyCut || isWhite;
            QCOMPARE(cut.pixel(x, y), isWhite ? 0u : shown.pixel(x, y));
        }
    // Only a picture with something cut out gets an alpha channel.
    QCOMPARE(picture.hasAlphaChannel(), anyCut || image.hasAlphaChannel());
}

void TestShape::coarsensTheCutOutToWholeSquares_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("side");
    // Sizes that are no multiple of the square or of the 32 bits of a word.
    QTest::newRow("mostly white, squares of 2") << noise(70, 9, 0.9, 51) << 2;
    QTest::newRow("mostly white, squares of 8") << noise(101, 37, 0.97, 52) << 8;
    QTest::newRow("ring, squares of 4") << ring(45) << 4;
    QTest::newRow("ring, squares of 32") << ring(100) << 32;
    QTest::newRow("checkerboard, squares of 2") << checkerboard(67, 31) << 2;
}

// Beyond the outline's limit without a compositor: a square is cut out only where all of it is
// white, so nothing of the picture is ever cut away, and big white areas still are.
void TestShape::coarsensTheCutOutToWholeSquares()
{
    QFETCH(QImage, image);
    QFETCH(int, side);
    const QImage kept = keptPixels(image);
    const QImage squares = coarsened(kept, side);
    QCOMPARE(squares.size(), kept.size());
    QCOMPARE(squares.format(), QImage::Format_MonoLSB);
    const auto bit = [](const QImage &bits, int x, int y) {
        return ((bits.constScanLine(y)[x / 8] >> (x % 8)) & 1) != 0;
    };
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            bool anyKept = false;
            for (int row = y / side * side; row < std::min(y / side * side + side, image.height());
                 ++row)
                for (int column = x / side * side;
                     column < std::min(x / side * side + side, image.width()); ++column)
                    anyKept = anyKept || bit(kept, column, row);
            QCOMPARE(bit(squares, x, y), anyKept);
        }
        for (int x = image.width(); x < squares.bytesPerLine() * 8; ++x)
            QVERIFY(!bit(squares, x, y));
    }
}

void TestShape::marksTheKeptPixelsBitByBit_data()
{
    QTest::addColumn<QImage>("image");
    QTest::newRow("noise 33x5") << noise(33, 5, 0.5, 31);
    QTest::newRow("noise 64x3") << noise(64, 3, 0.3, 32);
    QTest::newRow("ring") << ring(45);
    QTest::newRow("all white") << filled(40, 2, white);
    QTest::newRow("no white") << filled(40, 2, 0x00ffffffu);
    QTest::newRow("rows repeated") << repeatedRows(90, 40, 33);
}

void TestShape::marksTheKeptPixelsBitByBit()
{
    QFETCH(QImage, image);
    const QImage kept = keptPixels(image);
    QCOMPARE(kept.format(), QImage::Format_MonoLSB);
    QCOMPARE(kept.size(), image.size());

    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = kept.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(bool((line[x / 8] >> (x % 8)) & 1), image.pixel(x, y) != white);
        // The padding bits after the last pixel stay clear.
        for (int x = image.width(); x < kept.bytesPerLine() * 8; ++x)
            QVERIFY(!((line[x / 8] >> (x % 8)) & 1));
    }
    // Rows like the one above them extend its rectangles: at most as many as the region has,
    // which need not join every such pair of rows.
    QVERIFY(rectangleCount(kept) <= shapeOf(image).rectCount());
    qint64 changedRowRuns = 0;
    for (int y = 0; y < image.height(); ++y) {
        bool sameAsAbove = y > 0;
        for (int x = 0; x < image.width() && sameAsAbove; ++x)
            sameAsAbove = (image.pixel(x, y) == white) == (image.pixel(x, y - 1) == white);
        if (!sameAsAbove)
            for (int x = 0; x < image.width(); ++x)
                changedRowRuns +=
                    image.pixel(x, y) != white && (x == 0 || image.pixel(x - 1, y) == white);
    }
    QCOMPARE(rectangleCount(kept), changedRowRuns);
}

void TestShape::appliesTheShapeAsTheWidgetsMask_data()
{
    QTest::addColumn<QImage>("image");
    QTest::newRow("ring") << ring(61);
    QTest::newRow("noise") << noise(90, 40, 0.3, 41);
    // Beyond the rectangles that an X server is sent exactly: off X11, as here, the outline is
    // the widget's mask, exact however intricate.
    const QImage intricate = checkerboard(260, 260);
    QVERIFY(rectangleCount(keptPixels(intricate)) > intricateOutlineLimit);
    QTest::newRow("more rectangles than an X server is sent") << intricate;
    QTest::newRow("all white") << filled(20, 10, white);
}

void TestShape::appliesTheShapeAsTheWidgetsMask()
{
    QFETCH(QImage, image);
    QWidget window;
    window.resize(image.size());
    QCOMPARE(setWindowShape(window, keptPixels(image), std::nullopt).way, OutlineSent::Way::Exact);
    const QRegion expected = toolkitShape(QPixmap::fromImage(image));
    QVERIFY(sameArea(window.mask().intersected(window.rect()), expected));
    // Nothing of an all-white picture is left: its mask covers no pixel of the window, yet is not
    // empty, which the toolkit would take for no mask at all.
    QVERIFY(!window.mask().isEmpty());
}

QTEST_MAIN(TestShape)
#include "tst_shape.moc"

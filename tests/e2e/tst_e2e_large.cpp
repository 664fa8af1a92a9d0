// SPDX-License-Identifier: MIT
// picwnd with pictures that push the limits: outlines of millions of rectangles, pictures
// larger than an X11 window, a 50-megapixel photo, and files that claim absurd sizes.

#include "endtoendtest.h"
#include "fixtures.h"
#include "picwndprocess.h"
#include "serverprobe.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int showTimeoutMs = 60000;

// Black, with a grid of opaque-white lines every period pixels: an outline of few rectangles
// however large the picture.
QImage grid(QSize size, int period)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] =
                x % period == period - 1 || y % period == period - 1 ? 0xffffffffu : 0xff000000u;
    }
    return image;
}

// Dark colours with the given share of opaque-white pixels scattered among them.
QImage whiteNoise(QSize size, int whitePercent)
{
    QImage image(size, QImage::Format_RGB32);
    std::uint32_t state = 2463534242u; // xorshift32
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            line[x] = state % 100 < std::uint32_t(whitePercent) ? 0xffffffffu
                                                                : 0xff000000u | (state & 0x7f7f7fu);
        }
    }
    return image;
}

// Smooth gradients, blocks of texture and a large white sky, like a photo: 8160x6120 is what
// 50-megapixel cameras take.
QImage photo(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const bool skyRow = y < size.height() / 4;
        for (int x = 0; x < size.width(); ++x) {
            if (skyRow && x > size.width() / 3)
                line[x] = 0xffffffffu;
            else
                line[x] = qRgb(30 + x * 180 / size.width(), 30 + y * 180 / size.height(),
                               80 + ((x / 96 + y / 96) % 2) * 60 + (x * y) % 7);
        }
    }
    return image;
}

} // namespace

class TestEndToEndLarge : public EndToEndTest
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void showsTheExactShapeOfPicturesLargerThanX11Allows_data();
    void showsTheExactShapeOfPicturesLargerThanX11Allows();
    void cutsOutIntricateOutlinesInSquaresWithoutACompositor_data();
    void cutsOutIntricateOutlinesInSquaresWithoutACompositor();
    void showsA50MegapixelPhoto();
    void refusesAPictureThatClaimsHugeDimensions_data();
    void refusesAPictureThatClaimsHugeDimensions();

private:
    // The outline that the X server itself keeps is looked at on a display of its own, with no
    // window manager and no compositor (where one runs, an intricate outline is left to it).
    std::unique_ptr<XSession> m_bare;
    std::unique_ptr<XClient> m_bareX;
    QTemporaryDir m_pictures; // made once for the whole run
};

void TestEndToEndLarge::initTestCase()
{
    QVERIFY(m_pictures.isValid());
    startDisplay();
    m_bare = std::make_unique<XSession>(XSession::Options::bare());
    QVERIFY2(m_bare->error().isEmpty(), qPrintable(m_bare->error()));
    m_bareX = std::make_unique<XClient>(m_bare->display());
    QVERIFY(m_bareX->isConnected());
}

void TestEndToEndLarge::init()
{
    m_x->clearEvents();
}

void TestEndToEndLarge::cleanupTestCase()
{
    m_bareX.reset();
    m_bare.reset();
    // Converting the big pictures starts the toolkit's worker threads. Ended here, they are not
    // still winding down while LeakSanitizer stops the process at exit in the sanitizer build
    // (its tracer has been seen to crash on such a thread).
    QThreadPool::globalInstance()->waitForDone();
}

void TestEndToEndLarge::showsTheExactShapeOfPicturesLargerThanX11Allows_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRegion>("expected");

    // X11 windows are at most 32767 pixels a side (the toolkit keeps to the X coordinates): of a
    // longer picture, the window shows and is shaped like what fits.
    const QDir dir(m_pictures.path());
    for (const QSize size : {QSize(40000, 5), QSize(3, 33000)}) {
        const QImage strip = grid(size, 8);
        const QRect shown(0, 0, std::min(size.width(), 32767), std::min(size.height(), 32767));
        QTest::addRow("%dx%d", size.width(), size.height())
            << saveQuickly(dir,
                           QStringLiteral("strip-%1x%2.png").arg(size.width()).arg(size.height()),
                           strip)
            << shown.size() << opaquePart(strip).intersected(shown);
    }
}

void TestEndToEndLarge::showsTheExactShapeOfPicturesLargerThanX11Allows()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(QRegion, expected);

    PicwndProcess picwnd(*m_bare, {path}, m_pictures.path());
    const xcb_window_t window = picwnd.waitForWindow(*m_bareX, showTimeoutMs);
    QVERIFY2(window != XCB_NONE, picwnd.standardError().constData());
    QCOMPARE(m_bareX->geometry(window).size(), size);
    QVERIFY(sameArea(m_bareX->shape(window), expected));
    QCOMPARE(picwnd.standardError(), QByteArray());
}

void TestEndToEndLarge::cutsOutIntricateOutlinesInSquaresWithoutACompositor_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QRegion>("expected");
    QTest::addColumn<QByteArray>("message");

    // Exact, these outlines would keep the X server, and every program on it, waiting for seconds
    // whenever the window moves. Coarsened to whole squares, none of the white of the first two
    // is left to cut out; the squares of the third are too many even at 32x32.
    const QDir dir(m_pictures.path());
    const auto rectangle = [](QSize size) { return QRegion(QRect(QPoint(), size)); };
    const auto told = [](const QString &path, const char *what) -> QByteArray {
        return "picwnd: " + QFile::encodeName(path) +
               ": outline of more than 10000 rectangles: without a compositor, " + what + '\n';
    };
    const QString board = saveQuickly(dir, QStringLiteral("checkerboard.png"), checkerboard(2896));
    QTest::newRow("checkerboard of 2896x2896, 4.2 million rectangles")
        << board << rectangle(QSize(2896, 2896))
        << told(board, "white is cut out only in whole squares of 2x2 pixels");
    const QString noise =
        saveQuickly(dir, QStringLiteral("noise.png"), whiteNoise(QSize(3840, 2160), 30));
    QTest::newRow("4K with 30% scattered white pixels")
        << noise << rectangle(QSize(3840, 2160))
        << told(noise, "white is cut out only in whole squares of 4x4 pixels");
    const QString fields =
        saveQuickly(dir, QStringLiteral("fields.png"), checkerboard(8192, 4096, 32));
    QTest::newRow("16384 white squares of 32x32 pixels")
        << fields << rectangle(QSize(8192, 4096)) << told(fields, "the white is shown");
}

void TestEndToEndLarge::cutsOutIntricateOutlinesInSquaresWithoutACompositor()
{
    QFETCH(QString, path);
    QFETCH(QRegion, expected);
    QFETCH(QByteArray, message);

    const ServerProbe probe(m_bare->display());
    QVERIFY(probe.isConnected());
    PicwndProcess picwnd(*m_bare, {path}, m_pictures.path());
    const xcb_window_t window = picwnd.waitForWindow(*m_bareX, showTimeoutMs);
    QVERIFY2(window != XCB_NONE, picwnd.standardError().constData());
    QVERIFY(sameArea(m_bareX->shape(window), expected));
    QVERIFY(picwnd.waitForStandardError(message, 10000));
    QCOMPARE(picwnd.standardError(), message);
    // A key move makes the server repaint what the window uncovers, once for each rectangle of
    // its outline against each other one.
    m_bareX->setInputFocus(window);
    const QPoint from = m_bareX->geometry(window).topLeft();
    m_bareX->tapKey('d');
    QVERIFY(m_bareX->waitUntil([&] { return m_bareX->geometry(window).topLeft() != from; }, 10000));
    qInfo("the X server kept its clients waiting %lld ms at most",
          qint64(probe.longestWait().count()));
    QVERIFY(probe.longestWait() < std::chrono::seconds(1));
}

void TestEndToEndLarge::showsA50MegapixelPhoto()
{
    // 8160x6120 at 4 bytes a pixel is 190 MiB decoded, over the toolkit's own limit of 128 MiB.
    const QString path = m_pictures.filePath(QStringLiteral("photo.jpg"));
    QVERIFY(photo(QSize(8160, 6120)).save(path, "JPG", 90));
    QImage decoded;
    {
        QImageReader reader(path);
        reader.setAllocationLimit(0);
        decoded = reader.read();
    }
    QVERIFY(!decoded.isNull());

    PicwndProcess picwnd(*m_session, {path}, m_pictures.path());
    const xcb_window_t window = picwnd.waitForWindow(*m_x, showTimeoutMs);
    QVERIFY2(window != XCB_NONE, picwnd.standardError().constData());
    QCOMPARE(m_x->geometry(window).size(), QSize(8160, 6120));
    const QRegion shape = m_x->shape(window);
    qInfo("%d rectangles", shape.rectCount());
    QVERIFY(sameArea(shape, opaquePart(decoded)));
    QCOMPARE(picwnd.standardError(), QByteArray());
}

void TestEndToEndLarge::refusesAPictureThatClaimsHugeDimensions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("message"); // the whole of standard error, or its start

    // Small real pictures whose headers claim far more pixels than the decoder may allocate.
    const QImage small = stickerPicture(32, 32);
    const auto bomb = [&](const char *format, quint32 width, quint32 height) {
        return claimingSize(encoded(small, format), format, width, height);
    };
    const auto refused = [](const char *name, const char *size) -> QByteArray {
        return QByteArray("picwnd: ") + name + ": picture of " + size +
               " pixels is larger than the limit of 512 MiB\n";
    };
    QTest::newRow("PNG of 100000x100000")
        << QStringLiteral("bomb.png") << bomb("png", 100000, 100000)
        << refused("bomb.png", "100000x100000");
    QTest::newRow("JPEG of 65500x65500") << QStringLiteral("bomb.jpg") << bomb("jpeg", 65500, 65500)
                                         << refused("bomb.jpg", "65500x65500");
    QTest::newRow("GIF of 60000x60000") << QStringLiteral("bomb.gif") << bomb("gif", 60000, 60000)
                                        << refused("bomb.gif", "60000x60000");
    // Qt's BMP reader refuses such a header itself, with a reason of its own.
    QTest::newRow("BMP of 60000x60000") << QStringLiteral("bomb.bmp") << bomb("bmp", 60000, 60000)
                                        << QByteArray("picwnd: bomb.bmp: ");
}

void TestEndToEndLarge::refusesAPictureThatClaimsHugeDimensions()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, message);
    QVERIFY(content.size() < 16 * 1024);
    writeFile(m_pictures.filePath(name), content);

    const FinishedRun run = runToEnd(m_session->environment(), {name}, m_pictures.path(), 10000);
    QVERIFY2(run.ended, "picwnd waits instead of ending");
    QVERIFY(run.exitedNormally);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.standardOutput, QByteArray());
    if (message.endsWith('\n'))
        QCOMPARE(run.standardError, message);
    QVERIFY2(run.standardError.startsWith(message), run.standardError.constData());
    QCOMPARE(run.standardError.count('\n'), 1);
    QCOMPARE(m_x->mapNotifyCount(), 0);
    // The claimed size is tens of GiB; the program itself needs about 30 MiB.
    qInfo("peak resident memory %ld KiB", run.peakResidentKiB);
    QVERIFY2(run.peakResidentKiB > 0 && run.peakResidentKiB < 100 * 1024,
             qPrintable(QString::number(run.peakResidentKiB)));
}

QTEST_MAIN(TestEndToEndLarge)
#include "tst_e2e_large.moc"

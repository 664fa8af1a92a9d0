// SPDX-License-Identifier: MIT
#include "picture.h"

#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QTest>

class TestPicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondLoadOfALargePictureComesFromTheCache();
};

// The window loads its picture twice. A 4K picture is 33 MB decoded, more than the toolkit's
// pixmap cache holds by default (10 MB): there the second load decodes the file again. Once
// loading is prepared, the second load is the first one's pixmap, straight from the cache.
void TestPicture::secondLoadOfALargePictureComesFromTheCache()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("large.png"));
    QImage image(3840, 2160, QImage::Format_RGB32);
    image.fill(0xff336699u);
    QVERIFY(image.save(path));

    QPixmapCache::setCacheLimit(10240); // the toolkit's default
    QPixmapCache::clear();
    {
        const QPixmap first = loadPicture(path);
        QVERIFY(!first.isNull());
        QVERIFY(loadPicture(path).cacheKey() != first.cacheKey());
    }

    QPixmapCache::clear();
    preparePictureLoading();
    QCOMPARE(QImageReader::allocationLimit(), pictureAllocationLimitMiB);
    const QPixmap first = loadPicture(path);
    QVERIFY(!first.isNull());
    QCOMPARE(loadPicture(path).cacheKey(), first.cacheKey());
}

QTEST_MAIN(TestPicture)
#include "tst_picture.moc"

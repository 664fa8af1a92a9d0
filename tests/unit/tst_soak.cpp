// SPDX-License-Identifier: MIT
// Long use in process: 200,000 key presses on a picture window leave it exactly where the
// arithmetic of the keys says, at exactly the opacity level it says, and take no memory for good.
// The expected state is worked out here on its own terms (a table of steps, sums held within the
// reach of X's 16-bit coordinates, ten listed opacity levels), not with the program's helpers.

#include "childprocess.h"
#include "fixtures.h"
#include "keys.h"
#include "offscreen.h"
#include "picwnd.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <unistd.h>

namespace {

// Under AddressSanitizer resident memory measures the sanitizer's own books (freed memory held
// back in its quarantine, allocation stacks) more than the program; there LeakSanitizer checks
// at exit that nothing was lost instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memoryIsMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool memoryIsMeasurable = false;
#else
constexpr bool memoryIsMeasurable = true;
#endif
#else
constexpr bool memoryIsMeasurable = true;
#endif

// Every key that does something, and a few that are passed on.
const std::array<KeyEffect, 19> keys = [] {
    std::array<KeyEffect, 19> all{};
    std::copy(passedOnKeys.begin(), passedOnKeys.end(),
              std::copy(keyEffects.begin(), keyEffects.end(), all.begin()));
    return all;
}();

// A window goes no further than 32767 pixels from the origin either way, and the keys move it
// back from there at once.
int held(std::int64_t value)
{
    return int(std::clamp<std::int64_t>(value, -32767, 32767));
}

// What the keys should have done: the position, and the row in opacityLevels.
struct Model
{
    QPoint position;
    int level = 0;

    void press(const KeyEffect &key)
    {
        position = {held(std::int64_t{position.x()} + key.step.x()),
                    held(std::int64_t{position.y()} + key.step.y())};
        level = std::clamp(level - key.opacitySteps, 0, int(opacityLevels.size()) - 1);
    }
};

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void keepsPositionOpacityAndMemoryOverManyPresses_data();
    void keepsPositionOpacityAndMemoryOverManyPresses();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCurrent;
};

void TestSoak::initTestCase()
{
    quietenOffscreenWindowWarnings();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    savePicture(QDir(m_dir->path()), QStringLiteral("picture.png"), stickerPicture(40, 30));
}

void TestSoak::cleanupTestCase()
{
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

void TestSoak::keepsPositionOpacityAndMemoryOverManyPresses_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<int>("bias"); // presses in a hundred that are L or I (right, up)

    QTest::newRow("on the screen") << QPoint(300, 200) << 0;
    // Near the ends of the range, pushed on towards them: the position is held there.
    QTest::newRow("at the range's ends") << QPoint(32767 - 3000, -32767 + 3000) << 10;
    // Placed beyond them: the window starts at the ends.
    QTest::newRow("placed beyond the range")
        << QPoint(std::numeric_limits<int>::max(), std::numeric_limits<int>::min()) << 10;
}

void TestSoak::keepsPositionOpacityAndMemoryOverManyPresses()
{
    QFETCH(QPoint, start);
    QFETCH(int, bias);
    constexpr int warmUp = 20000;
    constexpr int presses = 200000;

    writeFile(QStringLiteral("config.xml"), QByteArray("x ") + QByteArray::number(start.x()) +
                                                " x\ny " + QByteArray::number(start.y()) + " y\n");
    PicWnd window(QStringLiteral("picture.png"));
    const QPoint first(held(start.x()), held(start.y()));
    QCOMPARE(window.storedPosition(), first);

    Model model{first, 0};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> anyKey(0, int(keys.size()) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    const auto pressSome = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const KeyEffect &key = percent(random) < bias ? keyEffect(i % 2 ? 'l' : 'i')
                                                          : keys[std::size_t(anyKey(random))];
            QKeyEvent press(QEvent::KeyPress, key.code, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &press);
            model.press(key);
            // As between a person's key presses, the event loop gets its turn: the platform's
            // reports of the moves are handled rather than piling up.
            if (i % 64 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    };

    pressSome(warmUp);
    const long before = readStats(::getpid()).rssKiB;
    QVERIFY(before > 0);
    pressSome(presses);
    const long after = readStats(::getpid()).rssKiB;

    QCOMPARE(window.storedPosition(), model.position);
    QCOMPARE(window.storedOpacity(), opacityLevels[std::size_t(model.level)]);
    // The window itself is where it was put, on a platform that places windows exactly, within
    // the reach of X's coordinates.
    QCOMPARE(window.pos(), model.position);
    qInfo("after %d presses: at %d,%d, opacity level %d; resident memory %ld KiB before, "
          "%ld KiB after (%+ld KiB)",
          presses, model.position.x(), model.position.y(), model.level, before, after,
          after - before);
    if (memoryIsMeasurable)
        QVERIFY2(after - before <= 1024, "resident memory grew by more than 1 MiB");
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"

// SPDX-License-Identifier: MIT
#include "keycontrol.h"
#include "keys.h"
#include "latinletter.h"
#include "opacity.h"

#include <QTest>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <xkbcommon/xkbcommon.h>

// Registers KeyAction::Kind with Qt's meta-type system so that QTest can use it as a data column
// and compare it in QFETCH and QCOMPARE.
Q_DECLARE_METATYPE(KeyAction::Kind)

namespace {

// Copies the float's bytes into an integer to get its exact pattern. memcpy is used instead of a
// pointer cast, which would break aliasing rules. Comparing patterns makes the opacity checks
// exact to the last bit.
std::uint32_t bits(float value)
{
    std::uint32_t result = 0;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

// Does the reverse of bits and rebuilds a float from a stored pattern. It is used to feed the
// lowest level back into loweredOpacity.
float fromBits(std::uint32_t pattern)
{
    float result = 0;
    std::memcpy(&result, &pattern, sizeof result);
    return result;
}

// The ten levels from 1 down, as bit patterns: 1, 0.899999976, 0.799999952, ..., 0.099999927.
const std::array<std::uint32_t, 10> levels = [] {
    // Filled once at static initialisation from opacityLevels, so every test compares against the
    // same single-precision values instead of decimal approximations.
    std::array<std::uint32_t, 10> patterns{};
    for (std::size_t i = 0; i < patterns.size(); ++i)
        patterns[i] = bits(opacityLevels[i]);
    return patterns;
}();

} // namespace

// Each private slot is a test. A slot that has a _data twin runs once for each row that twin adds.
class TestKeyControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mapsKeysToActions_data();
    void mapsKeysToActions();
    void movesWithoutOverflow_data();
    void movesWithoutOverflow();
    void keepsTheWindowWithinReach_data();
    void keepsTheWindowWithinReach();
    void findsTheLatinLetterOfAKey_data();
    void findsTheLatinLetterOfAKey();
    void tellsLettersOfOtherScripts_data();
    void tellsLettersOfOtherScripts();
    void stepsThroughTenOpacityLevels();
    void refusesStepsPastTheEnds();
};

// Movement keys come in sets of four: W/A/S/D by 1, T/F/G/H by 10 and I/J/K/L by 20, with up and
// left negative. M and N step the opacity and X quits. Every other code, including the lower-case
// 'd', must come back as PassOn with a null step.
void TestKeyControl::mapsKeysToActions_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<KeyAction::Kind>("kind");
    QTest::addColumn<QPoint>("step");

    // A local row type lets the table be written as one literal and fed to newRow in a loop, with
    // name as the row's tag.
    const struct
    {
        const char *name;
        int key;
        KeyAction::Kind kind;
        QPoint step;
    } rows[] = {
        {"W", Qt::Key_W, KeyAction::Move, {0, -1}},
        {"A", Qt::Key_A, KeyAction::Move, {-1, 0}},
        {"S", Qt::Key_S, KeyAction::Move, {0, 1}},
        {"D", Qt::Key_D, KeyAction::Move, {1, 0}},
        {"T", Qt::Key_T, KeyAction::Move, {0, -10}},
        {"F", Qt::Key_F, KeyAction::Move, {-10, 0}},
        {"G", Qt::Key_G, KeyAction::Move, {0, 10}},
        {"H", Qt::Key_H, KeyAction::Move, {10, 0}},
        {"I", Qt::Key_I, KeyAction::Move, {0, -20}},
        {"J", Qt::Key_J, KeyAction::Move, {-20, 0}},
        {"K", Qt::Key_K, KeyAction::Move, {0, 20}},
        {"L", Qt::Key_L, KeyAction::Move, {20, 0}},
        {"M", Qt::Key_M, KeyAction::RaiseOpacity, {}},
        {"N", Qt::Key_N, KeyAction::LowerOpacity, {}},
        {"X", Qt::Key_X, KeyAction::Quit, {}},
        {"E", Qt::Key_E, KeyAction::PassOn, {}},
        {"Q", Qt::Key_Q, KeyAction::PassOn, {}},
        {"Z", Qt::Key_Z, KeyAction::PassOn, {}},
        {"lower-case code", 'd', KeyAction::PassOn, {}},
        {"Left", Qt::Key_Left, KeyAction::PassOn, {}},
        {"Escape", Qt::Key_Escape, KeyAction::PassOn, {}},
        {"Space", Qt::Key_Space, KeyAction::PassOn, {}},
        {"Shift", Qt::Key_Shift, KeyAction::PassOn, {}},
        {"unknown", Qt::Key_unknown, KeyAction::PassOn, {}},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.key << row.kind << row.step;
}

void TestKeyControl::mapsKeysToActions()
{
    QFETCH(int, key);
    QFETCH(KeyAction::Kind, kind);
    QFETCH(QPoint, step);

    // keyAction depends only on the key code. The step is compared too, so non-move actions are
    // checked to carry a null QPoint.
    const KeyAction action = keyAction(key);
    QCOMPARE(action.kind, kind);
    QCOMPARE(action.step, step);
}

// movedBy must saturate at the int limits instead of wrapping. For example, max-5 plus 20 stays at
// max and min+1 minus 10 stays at min, while a step back from either limit moves normally.
void TestKeyControl::movesWithoutOverflow_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("step");
    QTest::addColumn<QPoint>("to");

    constexpr int min = std::numeric_limits<int>::min();
    constexpr int max = std::numeric_limits<int>::max();
    QTest::newRow("plain") << QPoint(5, 5) << QPoint(-20, 10) << QPoint(-15, 15);
    QTest::newRow("up to the end")
        << QPoint(max - 20, min + 20) << QPoint(20, -20) << QPoint(max, min);
    QTest::newRow("held at the top") << QPoint(max - 5, 0) << QPoint(20, 0) << QPoint(max, 0);
    QTest::newRow("held at the bottom") << QPoint(0, min + 1) << QPoint(0, -10) << QPoint(0, min);
    QTest::newRow("back from the end")
        << QPoint(max, min) << QPoint(-1, 1) << QPoint(max - 1, min + 1);
}

void TestKeyControl::movesWithoutOverflow()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, step);
    QFETCH(QPoint, to);

    // The QPoint comparison checks x and y together, so each row checks both axes at once.
    QCOMPARE(movedBy(from, step), to);
}

// Each coordinate is clamped to ±32767 divided by the ratio, with the fraction dropped. With ratio
// 2 the limit is 16383, so 20000 becomes 16383. With ratio 1.5, 32767/1.5 is 21844.67, giving
// 21844 on both sides.
void TestKeyControl::keepsTheWindowWithinReach_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QPoint>("place");

    constexpr int max = std::numeric_limits<int>::max();
    constexpr int min = std::numeric_limits<int>::min();
    QTest::newRow("on the screen") << QPoint(300, -200) << 1.0 << QPoint(300, -200);
    QTest::newRow("at the limits") << QPoint(32767, -32767) << 1.0 << QPoint(32767, -32767);
    // 65636 is 100 in 16 bits: the window must not come back onto the screen there.
    QTest::newRow("past them") << QPoint(65636, -65636) << 1.0 << QPoint(32767, -32767);
    QTest::newRow("32-bit ends") << QPoint(max, min) << 1.0 << QPoint(32767, -32767);
    QTest::newRow("ratio 2") << QPoint(20000, -16383) << 2.0 << QPoint(16383, -16383);
    QTest::newRow("ratio 1.5") << QPoint(-30000, 21844) << 1.5 << QPoint(-21844, 21844);
}

void TestKeyControl::keepsTheWindowWithinReach()
{
    QFETCH(QPoint, position);
    QFETCH(qreal, ratio);
    QFETCH(QPoint, place);

    QCOMPARE(reachablePosition(position, ratio), place);
}

// The expected letter comes from the first Latin layout in the list, whatever the order, so
// "us,ru" and "ru,us" agree on the same key.
void TestKeyControl::findsTheLatinLetterOfAKey_data()
{
    QTest::addColumn<QByteArray>("layouts");
    QTest::addColumn<int>("keycode"); // XKB key codes of a PC keyboard: evdev codes + 8
    QTest::addColumn<int>("letter");  // 0: none

    QTest::newRow("ru,us: the key of H") << QByteArray("ru,us") << 43 << int(Qt::Key_H);
    QTest::newRow("ru,us: the key of X") << QByteArray("ru,us") << 53 << int(Qt::Key_X);
    QTest::newRow("us,ru: the same") << QByteArray("us,ru") << 53 << int(Qt::Key_X);
    QTest::newRow("gr,us: the key of L") << QByteArray("gr,us") << 46 << int(Qt::Key_L);
    // The first Latin layout's letter: on AZERTY the key of US Q gives A.
    QTest::newRow("ru,fr: the key of US Q") << QByteArray("ru,fr") << 24 << int(Qt::Key_A);
    // Keys that give no Latin letter in any layout.
    QTest::newRow("ru,us: Escape") << QByteArray("ru,us") << 9 << 0;
    QTest::newRow("ru,us: the key of [") << QByteArray("ru,us") << 34 << 0;
    QTest::newRow("ru alone") << QByteArray("ru") << 43 << 0;
}

void TestKeyControl::findsTheLatinLetterOfAKey()
{
    QFETCH(QByteArray, layouts);
    QFETCH(int, keycode);
    QFETCH(int, letter);
    // The unique_ptr has xkb_context_unref as its deleter, so the context is released on every
    // exit, including a failed QVERIFY.
    const std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref);
    QVERIFY(context);
    // Names the evdev rules, the pc105 model and the layouts under test. The null variant and
    // options take the defaults.
    const xkb_rule_names names{"evdev", "pc105", layouts.constData(), nullptr, nullptr};
    const std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
        &xkb_keymap_unref);
    QVERIFY2(keymap, "no keymap: are the keyboard layouts (xkb-data) installed?");
    // latinLetter returns an optional. value_or(0) maps "no Latin letter" to the 0 used in the
    // table.
    QCOMPARE(latinLetter(keymap.get(), std::uint32_t(keycode)).value_or(0), letter);
}

// Letters of Cyrillic, Greek and Hebrew must be recognised. Latin letters (Latin-1 ones included),
// digits and function keys must not be. The Cyrillic sign row shows that a code point's Unicode
// block alone does not decide it.
void TestKeyControl::tellsLettersOfOtherScripts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("other");

    // The keys that a Cyrillic, Greek or Hebrew layout gives where a Latin one gives letters.
    QTest::newRow("Cyrillic Ch (Latin X's key)") << 0x0427 << true;
    QTest::newRow("Cyrillic Er (Latin H's key)") << 0x0420 << true;
    QTest::newRow("Greek Lambda") << 0x039b << true;
    QTest::newRow("Hebrew Alef") << 0x05d0 << true;
    // Latin letters, Latin-1 ones included (a German or French layout's own keys), stay.
    QTest::newRow("X") << int(Qt::Key_X) << false;
    QTest::newRow("O with diaeresis") << 0x00d6 << false;
    // As do keys that are no letters in any script.
    QTest::newRow("digit") << int(Qt::Key_5) << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    QTest::newRow("Left") << int(Qt::Key_Left) << false;
    QTest::newRow("Cyrillic comma-like sign") << 0x0482 << false;
}

void TestKeyControl::tellsLettersOfOtherScripts()
{
    QFETCH(int, key);
    QFETCH(bool, other);
    QCOMPARE(isLetterOfAnotherScript(key), other);
}

void TestKeyControl::stepsThroughTenOpacityLevels()
{
    // The step's exact pattern is pinned because the levels below come from rounding that builds
    // up step by step.
    QCOMPARE(bits(opacityStep), 0x3DCCCCCDu);

    // The step from 0.299999923 lands halfway between two floats; ties to even picks the upper,
    // 0.199999928 rather than 0.199999914.
    float opacity = 1.0f;
    // Steps down nine times from 1.0 to the lowest level, checking each value bit for bit against
    // the table.
    for (std::size_t i = 1; i < std::size(levels); ++i) {
        opacity = loweredOpacity(opacity);
        QCOMPARE(bits(opacity), levels[i]);
    }
    // The post-decrement test runs i from 8 down to 0 and then stops, stepping back up through
    // every level to full opacity.
    for (std::size_t i = std::size(levels) - 1; i-- > 0;) {
        opacity = raisedOpacity(opacity);
        QCOMPARE(bits(opacity), levels[i]);
    }
    // Nine raises undo nine lowerings exactly, ending on 1.0 itself.
    QCOMPARE(opacity, 1.0f);
}

void TestKeyControl::refusesStepsPastTheEnds()
{
    // A step past either end is refused. Raising 1.0 leaves 1.0, and lowering the lowest level
    // leaves it unchanged instead of going further down.
    QCOMPARE(bits(raisedOpacity(1.0f)), levels[0]);
    QCOMPARE(bits(loweredOpacity(fromBits(levels[9]))), levels[9]);
}

// Runs without a QApplication, since nothing here creates widgets or needs an event loop.
QTEST_APPLESS_MAIN(TestKeyControl)
#include "tst_keycontrol.moc"

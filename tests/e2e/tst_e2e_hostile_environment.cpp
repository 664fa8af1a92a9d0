// SPDX-License-Identifier: MIT
// The real picwnd where its surroundings work against it. A display that cannot be reached or
// that makes no sense gives the toolkit's message and an abnormal end at once, not a wait. A
// working directory that cannot be read, that loses its permissions, or that is deleted while the
// window is up changes nothing once the window is there: the keys still work and X ends it with 0.

#include "endtoendtest.h"
#include "fixtures.h"
#include "otheruser.h"
#include "picwndprocess.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Bound for what must happen at once; the runs take tens of milliseconds.
constexpr int waitMs = 10000;

} // namespace

class TestHostileEnvironment : public EndToEndTest
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void endsAtOnceWithoutAUsableDisplay_data();
    void endsAtOnceWithoutAUsableDisplay();
    void keepsWorkingWhateverHappensToItsDirectory_data();
    void keepsWorkingWhateverHappensToItsDirectory();
};

void TestHostileEnvironment::initTestCase()
{
    startDisplay();
}

void TestHostileEnvironment::endsAtOnceWithoutAUsableDisplay_data()
{
    QTest::addColumn<QString>("display");

    const int free = freeDisplayNumber();
    QVERIFY(free > 0);
    QTest::newRow("no server") << QStringLiteral(":%1").arg(free);
    QTest::newRow("no server on TCP") << QStringLiteral("127.0.0.1:%1").arg(free);
    QTest::newRow("no such screen") << m_session->display() + QStringLiteral(".7");
    QTest::newRow("empty") << QString();
    QTest::newRow("no colon") << QStringLiteral("bogus");
    QTest::newRow("colon alone") << QStringLiteral(":");
    QTest::newRow("not a number") << QStringLiteral(":abc");
    QTest::newRow("no such socket") << QStringLiteral("/nonexistent/socket");
}

void TestHostileEnvironment::endsAtOnceWithoutAUsableDisplay()
{
    QFETCH(QString, display);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    savePicture(QDir(dir.path()), QStringLiteral("picture.png"), stickerPicture(64, 48));
    QProcessEnvironment environment = m_session->environment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    m_x->clearEvents();

    PicwndProcess picwnd(environment, {}, dir.path());
    QVERIFY2(picwnd.waitForExit(waitMs), "picwnd waits instead of ending");
    // Qt reports the display it could not use and aborts, before the program's own code.
    const QByteArray error = picwnd.standardError();
    QVERIFY2(picwnd.exitStatus() == QProcess::CrashExit && picwnd.exitCode() == SIGABRT,
             qPrintable(QStringLiteral("ended with %1 (%2)\n")
                            .arg(picwnd.exitCode())
                            .arg(picwnd.exitStatus() == QProcess::CrashExit
                                     ? QLatin1String("signal")
                                     : QLatin1String("exit code")) +
                        QString::fromLocal8Bit(error)));
    // Its words are the toolkit's own and may change; the display it names is what helps.
    QVERIFY2(error.contains(display.toLocal8Bit()), error.constData());
    QCOMPARE(picwnd.standardOutput(), QByteArray());
    QCOMPARE(m_x->mapNotifyCount(), 0);
}

void TestHostileEnvironment::keepsWorkingWhateverHappensToItsDirectory_data()
{
    QTest::addColumn<QString>("what");
    // Search permission only: names can be opened, the directory cannot be listed.
    QTest::newRow("unreadable from the start") << QStringLiteral("unreadable");
    QTest::newRow("made inaccessible while up") << QStringLiteral("inaccessible");
    QTest::newRow("deleted while up") << QStringLiteral("deleted");
}

void TestHostileEnvironment::keepsWorkingWhateverHappensToItsDirectory()
{
    QFETCH(QString, what);

    OtherUser user;
    QVERIFY2(user.error().isEmpty(), qPrintable(user.error()));
    const QString folder = user.makeDirectory(QStringLiteral("work"));
    QVERIFY(!folder.isEmpty());
    const QString picture =
        savePicture(QDir(folder), QStringLiteral("picture.png"), stickerPicture(64, 48));
    writeFile(QDir(folder).filePath(QStringLiteral("config.xml")), "x 300 x\ny 200 y\n");
    for (const QString &path : {picture, QDir(folder).filePath(QStringLiteral("config.xml"))})
        QVERIFY(user.giveAway(path));
    if (what == QLatin1String("unreadable"))
        QVERIFY(QFile::setPermissions(folder, QFile::ExeOwner));

    m_x->clearEvents();
    PicwndProcess picwnd(user.environment(m_session->environment()),
                         user.arguments({QStringLiteral("picture.png")}), folder, user.program());
    const xcb_window_t window = picwnd.waitForWindow(*m_x);
    QVERIFY2(window != XCB_NONE, picwnd.standardError().constData());
    // Placed from the placement file, read by its name.
    QVERIFY(m_x->waitUntil([&] { return m_x->geometry(window).topLeft() == QPoint(300, 200); },
                           waitMs));

    if (what == QLatin1String("inaccessible"))
        QVERIFY(QFile::setPermissions(folder, QFile::Permissions()));
    if (what == QLatin1String("deleted")) {
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(!QFileInfo::exists(folder));
    }

    QVERIFY(focusByClick(*m_x, window));
    m_x->tapKey('h');
    m_x->tapKey('k');
    m_x->tapKey('n');
    QVERIFY(m_x->waitUntil([&] { return m_x->geometry(window).topLeft() == QPoint(310, 220); },
                           waitMs));
    m_x->tapKey('x');
    QVERIFY(picwnd.waitForExit(waitMs));
    QCOMPARE(picwnd.exitStatus(), QProcess::NormalExit);
    QCOMPARE(picwnd.exitCode(), 0);
    QCOMPARE(picwnd.standardOutput(), QByteArray("300 200\n"));
    QCOMPARE(picwnd.standardError(), QByteArray());

    // Let the temporary folders go as they came.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_MAIN(TestHostileEnvironment)
#include "tst_e2e_hostile_environment.moc"

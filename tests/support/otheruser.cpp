// SPDX-License-Identifier: MIT
#include "otheruser.h"

#include "picwndprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Mode 0755: only the owner writes, but anyone may list and enter, which lets the switched user
// reach files inside.
constexpr QFile::Permissions everyonePasses = QFile::ReadOwner | QFile::WriteOwner |
                                              QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther;

// The path that LSAN_OPTIONS names in "suppressions=...", if any.
QString suppressionsIn(const QString &options)
{
    // Options are colon-separated; sizeof counts the terminating NUL, hence the minus one:
    // "suppressions=/a/b:verbosity=1" yields "/a/b".
    for (const QString &option : options.split(QLatin1Char(':')))
        if (option.startsWith(QLatin1String("suppressions=")))
            return option.mid(int(sizeof "suppressions=") - 1);
    return {};
}

} // namespace

OtherUser::OtherUser()
{
    if (!m_root.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    // The root is made passable before anything is placed in it, so the other user can reach the
    // copies and the home inside.
    QFile::setPermissions(m_root.path(), everyonePasses);
    // Switching happens only when the effective user is root; otherwise the program runs in place
    // as the current user.
    m_switch = ::geteuid() == 0;
    m_program = PicwndProcess::defaultProgram();
    if (m_switch) {
        const passwd *user = ::getpwnam("nobody");
        if (!user) {
            m_error = QStringLiteral("there is no user \"nobody\"");
            return;
        }
        m_uid = user->pw_uid;
        const group *nogroup = ::getgrnam("nogroup");
        // Falls back to the user's primary group when there is no group "nogroup".
        m_gid = nogroup ? nogroup->gr_gid : user->pw_gid;

        m_program = QDir(m_root.path()).filePath(QStringLiteral("picwnd"));
        if (!QFile::copy(PicwndProcess::defaultProgram(), m_program) ||
            !QFile::setPermissions(m_program, everyonePasses)) {
            m_error = QStringLiteral("cannot copy the program to ") + m_program;
            return;
        }
        // The suppression file is copied read-only for everyone, since its original path may be
        // out of the other user's reach.
        const QString suppressions = suppressionsIn(qEnvironmentVariable("LSAN_OPTIONS"));
        if (!suppressions.isEmpty()) {
            m_suppressions = QDir(m_root.path()).filePath(QStringLiteral("lsan.supp"));
            QFile::copy(suppressions, m_suppressions);
            QFile::setPermissions(m_suppressions,
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        }
    }
    // A home is made in both cases; when not switching, giveAway leaves its owner unchanged.
    m_home = makeDirectory(QStringLiteral("home"));
    if (m_home.isEmpty())
        m_error = QStringLiteral("cannot make the user's home");
}

QString OtherUser::program() const
{
    return program(m_program);
}

QStringList OtherUser::arguments(const QStringList &picwndArguments) const
{
    return arguments(m_program, picwndArguments);
}

QString OtherUser::program(const QString &other) const
{
    return m_switch ? QStringLiteral("setpriv") : other;
}

QStringList OtherUser::arguments(const QString &other, const QStringList &otherArguments) const
{
    if (!m_switch)
        return otherArguments;
    // The "--" ends setpriv's own options, so other and its arguments reach the program unchanged
    // even when they start with dashes.
    return QStringList{QStringLiteral("--reuid=%1").arg(m_uid),
                       QStringLiteral("--regid=%1").arg(m_gid), QStringLiteral("--clear-groups"),
                       QStringLiteral("--"), other} +
           otherArguments;
}

QProcessEnvironment OtherUser::environment(QProcessEnvironment base) const
{
    // The home doubles as the runtime directory; makeDirectory gave it mode 0700, which runtime
    // directories need.
    base.insert(QStringLiteral("HOME"), m_home);
    base.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home);
    if (!m_suppressions.isEmpty()) {
        QString options = base.value(QStringLiteral("LSAN_OPTIONS"));
        // Every occurrence of the original suppression path in the options is replaced by the
        // readable copy.
        options.replace(suppressionsIn(options), m_suppressions);
        base.insert(QStringLiteral("LSAN_OPTIONS"), options);
    }
    return base;
}

QString OtherUser::makeDirectory(const QString &name) const
{
    const QString path = QDir(m_root.path()).filePath(name);
    // Any failing step returns an empty path; a folder already made is left in place.
    if (!QDir().mkpath(path) ||
        !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !giveAway(path))
        return {};
    return path;
}

bool OtherUser::giveAway(const QString &path) const
{
    // The OR short-circuits, so chown is attempted only when running as root.
    return !m_switch || ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
}

// SPDX-License-Identifier: MIT
#include "westonsession.h"

#include "startup.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A datagram socket at path, where weston's systemd-notify module says "READY=1" once its
// Wayland socket accepts clients.
class ReadinessSocket
{
public:
    // Binds a datagram socket at path. On any failure m_fd stays -1 and isValid() is false.
    explicit ReadinessSocket(const QByteArray &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path needs room for the path plus the terminating zero that the zeroed address
        // supplies. A path as long as sun_path or longer cannot fit, so no socket is made.
        if (path.size() >= qsizetype(sizeof address.sun_path))
            return;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        // SOCK_CLOEXEC closes the descriptor on exec, so the weston child does not inherit it.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 &&
            ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~ReadinessSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadinessSocket(const ReadinessSocket &) = delete;
    ReadinessSocket &operator=(const ReadinessSocket &) = delete;

    [[nodiscard]] bool isValid() const { return m_fd >= 0; }

    [[nodiscard]] bool waitForReady(const QProcess &process)
    {
        // An empty result means weston ended, or startTimeoutMs passed, before "READY=1" arrived.
        return !waitForMessage(m_fd, process, "READY=1").isEmpty();
    }

private:
    int m_fd = -1;
};

} // namespace

// Each failure leaves its reason in m_error and returns early. When weston started but never got
// ready, it is still running, and the destructor stops it.
WestonSession::WestonSession()
{
    if (!m_runtime.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    // A runtime directory must be private to its user.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // weston makes its socket under this name inside XDG_RUNTIME_DIR, which is set below to
    // m_runtime.
    m_socket = QStringLiteral("picwnd-test");
    const QString notify = m_runtime.filePath(QStringLiteral("notify"));
    // The socket is bound before weston starts, so the notification cannot arrive with nobody
    // listening. It closes when the constructor returns, since it is needed only until then.
    ReadinessSocket readiness(QFile::encodeName(notify));
    if (!readiness.isValid()) {
        m_error = QStringLiteral("cannot make the readiness socket ") + notify;
        return;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nothing of the caller's own display or compositor is passed on to weston.
    for (const char *name : {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // With HOME in the runtime directory, weston touches nothing in the real home directory, and
    // it all goes with the temporary directory.
    environment.insert(QStringLiteral("HOME"), m_runtime.path());
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), notify);

    m_weston = std::make_unique<QProcess>();
    m_weston->setProcessEnvironment(environment);
    m_weston->setStandardOutputFile(QProcess::nullDevice());
    // The log is read back only when weston does not come up.
    m_weston->setStandardErrorFile(m_runtime.filePath(QStringLiteral("weston.log")));
    m_weston->start(QStringLiteral("weston"),
                    {QStringLiteral("--backend=headless-backend.so"),
                     QStringLiteral("--shell=kiosk-shell.so"), QStringLiteral("--no-config"),
                     QStringLiteral("--idle-time=0"), QStringLiteral("--modules=systemd-notify.so"),
                     QStringLiteral("--socket=") + m_socket});
    if (!m_weston->waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("cannot start weston: ") + m_weston->errorString();
        return;
    }
    if (!readiness.waitForReady(*m_weston)) {
        QFile log(m_runtime.filePath(QStringLiteral("weston.log")));
        log.open(QIODevice::ReadOnly);
        m_error =
            QStringLiteral("weston did not come up: ") + QString::fromLocal8Bit(log.readAll());
    }
}

WestonSession::~WestonSession()
{
    // terminate() lets weston shut down by itself; it is killed only when it is still running
    // after 5 s.
    if (m_weston && m_weston->state() != QProcess::NotRunning) {
        m_weston->terminate();
        if (!m_weston->waitForFinished(5000)) {
            m_weston->kill();
            m_weston->waitForFinished(5000);
        }
    }
}

// Takes the environment by value and returns it changed, so the caller's copy stays as it was.
QProcessEnvironment WestonSession::desktop(QProcessEnvironment environment) const
{
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    return environment;
}

// SPDX-License-Identifier: MIT
#include "platformchoice.h"

#include <QProcessEnvironment>
#include <QString>

std::optional<QByteArray> preferredPlatform(const QProcessEnvironment &environment)
{
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty() ||
        environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return std::nullopt;
    // The toolkit puts Wayland first when either of these says it is there.
    const bool waylandFirst =
        environment.contains(QStringLiteral("WAYLAND_DISPLAY")) ||
        environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    if (!waylandFirst)
        return std::nullopt;
    return QByteArray("xcb;wayland");
}

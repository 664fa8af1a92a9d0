// SPDX-License-Identifier: MIT
#include "platformchoice.h"

#include <QProcessEnvironment>
#include <QString>

PlatformChoice choosePlatform(const QProcessEnvironment &environment,
                              const QByteArray &platformOption,
                              const std::function<bool()> &offersLayerShell)
{
    // The command-line option is taken over QT_QPA_PLATFORM, and either one counts as the user's
    // choice.
    const QByteArray chosen = !platformOption.isEmpty()
                                  ? platformOption
                                  : environment.value(QStringLiteral("QT_QPA_PLATFORM")).toUtf8();
    // A user's choice is left in place, so platform stays nothing. Any name starting with
    // "wayland" gets a layer-shell surface where the compositor offers one, and offersLayerShell
    // is not called for other names.
    if (!chosen.isEmpty())
        return {std::nullopt, chosen.startsWith("wayland") && offersLayerShell()};
    // The toolkit puts Wayland first when either of these says it is there.
    const bool waylandFirst =
        environment.contains(QStringLiteral("WAYLAND_DISPLAY")) ||
        environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    if (!waylandFirst)
        return {};
    if (offersLayerShell())
        return {QByteArray("wayland"), true};
    // Without DISPLAY there is no X server to put ahead of Wayland.
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return {};
    return {QByteArray("xcb;wayland"), false};
}

QByteArray platformOption(int argc, char *argv[])
{
    // The test i + 1 < argc keeps the value in range, so a final option with no value after it is
    // ignored; the first option found wins.
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray option(argv[i]);
        if (option == "-platform" || option == "--platform")
            return QByteArray(argv[i + 1]);
    }
    return QByteArray();
}

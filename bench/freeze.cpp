// SPDX-License-Identifier: MIT
// How long picwnd keeps the X server from answering other programs. The server answers no client
// while it works through one client's requests, so every program on the desktop is frozen that
// long. For each desktop and picture it prints the server's longest wait while picwnd starts
// and while the keys move it, beside the same for a plain window of the picture's size (picwnd
// showing a picture without white, which is unshaped). It prints figures; it decides nothing.
//
//   picwnd_freeze [--desktops none,openbox,...] [--pictures P3,P4,text,checkerboard] [--moves N]
//                 [--runs N]
//
// Each figure is the median of --runs runs (3 by default): a window manager has its own
// hiccups, which one run may catch.
//
// The desktops are "none" (a bare Xvfb), "openbox+xcompmgr" and every desktop of the test suite's
// DesktopSession (openbox, xfwm4, mutter-x11, kwin-x11, i3, and under Wayland mutter-wayland,
// kwin-wayland, sway and weston, whose XWayland is the server measured).
#include "desktopsession.h"
#include "fixtures.h"
#include "pictures.h"
#include "picwndprocess.h"
#include "serverprobe.h"
#include "xclient.h"
#include "xsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// The most the server may keep other programs waiting beyond what a plain window costs.
constexpr milliseconds bound(250);

// Once picwnd's window is up, or its last move has been handled, the window manager and the
// compositor may still be at work on it: the probe goes on this long to see their share.
constexpr milliseconds aftermath(1500);

// Keys come as fast as a held key repeats on most desktops.
constexpr milliseconds keyRepeat(40);

struct Picture
{
    QString name;
    QImage image;
};

// The server's longest waits, one per phase; nothing for a phase that did not happen.
struct Waits
{
    std::optional<milliseconds> start;
    std::optional<milliseconds> moves;
};

// A desktop to measure on: a display with a window manager, or none, and the environment of its
// clients.
class Desktop
{
public:
    explicit Desktop(const QString &name)
    {
        if (name == QLatin1String("none") || name == QLatin1String("openbox+xcompmgr")) {
            XSession::Options options;
            options.windowManager = options.compositor = name != QLatin1String("none");
            m_session = std::make_unique<XSession>(options);
        } else {
            m_desktop = std::make_unique<DesktopSession>(name);
        }
    }

    [[nodiscard]] QString error() const
    {
        return m_session ? m_session->error() : m_desktop->error();
    }
    [[nodiscard]] QString display() const
    {
        return m_session ? m_session->display() : m_desktop->display();
    }
    [[nodiscard]] QProcessEnvironment environment() const
    {
        return m_session ? m_session->environment() : m_desktop->environment();
    }

private:
    std::unique_ptr<XSession> m_session;
    std::unique_ptr<DesktopSession> m_desktop;
};

// Starts picwnd with image as "picture.png", moves it moves times to the right and back, and ends
// it with X.
Waits measure(const Desktop &desktop, const QImage &image, int moves)
{
    QTemporaryDir dir;
    saveQuickly(QDir(dir.path()), QStringLiteral("picture.png"), image);
    XClient x(desktop.display());
    Waits waits;
    auto probe = std::make_unique<ServerProbe>(desktop.display());
    PicwndProcess picwnd(desktop.environment(), {}, dir.path());
    const xcb_window_t window = picwnd.waitForWindow(x, 300000);
    if (window == XCB_NONE) {
        std::fprintf(stderr, "no window: %s\n", picwnd.standardError().constData());
        return waits;
    }
    // Where no window manager hands out the focus, the user clicks the window.
    if (!x.waitUntil([&] { return x.inputFocus() == window; }, 10000))
        x.setInputFocus(window);
    std::this_thread::sleep_for(aftermath);
    waits.start = probe->longestWait();

    probe = std::make_unique<ServerProbe>(desktop.display());
    for (int i = 0; i < moves; ++i) {
        x.tapKey(i % 2 ? 'a' : 'd');
        std::this_thread::sleep_for(keyRepeat);
    }
    // Keys are handled in order: once N has made the window translucent, every move has been
    // asked for.
    x.tapKey('n');
    if (x.waitUntil([&] { return windowOpacity(x, window) < 0.95; }, 600000)) {
        std::this_thread::sleep_for(aftermath);
        waits.moves = probe->longestWait();
    }
    probe.reset();
    x.tapKey('x');
    picwnd.waitForExit(30000);
    return waits;
}

QString figure(const std::optional<milliseconds> &wait)
{
    return wait ? QString::number(wait->count()) : QStringLiteral("-");
}

// The median of each phase over runs.
Waits median(const std::vector<Waits> &runs)
{
    const auto middle = [&](std::optional<milliseconds> Waits::*phase) {
        std::vector<milliseconds> values;
        for (const Waits &run : runs)
            if (run.*phase)
                values.push_back(*(run.*phase));
        if (values.size() < runs.size())
            return std::optional<milliseconds>();
        std::sort(values.begin(), values.end());
        return std::optional<milliseconds>(values[values.size() / 2]);
    };
    return {middle(&Waits::start), middle(&Waits::moves)};
}

// How much longer than the plain window picwnd kept the server waiting, at worst.
std::optional<milliseconds> excess(const Waits &picture, const Waits &plain)
{
    if (!picture.start || !picture.moves || !plain.start || !plain.moves)
        return std::nullopt;
    return std::max(*picture.start - *plain.start, *picture.moves - *plain.moves);
}

QStringList listOption(const QStringList &arguments, const QString &option,
                       const QStringList &fallback)
{
    const auto at = arguments.indexOf(option);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).split(QLatin1Char(','))
                                                : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QStringList desktops = listOption(
        arguments, QStringLiteral("--desktops"),
        {QStringLiteral("none"), QStringLiteral("openbox"), QStringLiteral("openbox+xcompmgr"),
         QStringLiteral("xfwm4"), QStringLiteral("mutter-x11"), QStringLiteral("kwin-x11")});
    const QStringList names = listOption(arguments, QStringLiteral("--pictures"),
                                         {QStringLiteral("P3"), QStringLiteral("P4"),
                                          QStringLiteral("text"), QStringLiteral("checkerboard")});
    const int moves = listOption(arguments, QStringLiteral("--moves"), {QStringLiteral("100")})
                          .constFirst()
                          .toInt();
    const int runs =
        std::max(1, listOption(arguments, QStringLiteral("--runs"), {QStringLiteral("3")})
                        .constFirst()
                        .toInt());

    std::vector<Picture> pictures;
    for (BenchPicture &picture : benchPictures(names))
        pictures.push_back({picture.name, std::move(picture.image)});
    if (names.contains(QLatin1String("text")))
        pictures.push_back({QStringLiteral("text"), textPage()});
    if (names.contains(QLatin1String("checkerboard")))
        pictures.push_back({QStringLiteral("checkerboard"), checkerboard(2896)});

    std::printf(
        "The X server's longest wait in ms: picwnd / a plain window of the same size, "
        "while it starts and over %d key moves, medians of %d runs. Bound: %lld ms over the plain "
        "window.\n\n",
        moves, runs, static_cast<long long>(bound.count()));
    std::printf("%-18s %-14s %15s %15s %10s\n", "desktop", "picture", "start", "moves", "over");
    bool allWithin = true;
    for (const QString &name : desktops) {
        for (const Picture &picture : pictures) {
            // A desktop of its own for each run: nothing of the one before lingers in it.
            const Desktop desktop(name);
            if (!desktop.error().isEmpty()) {
                std::printf("%-18s cannot start: %s\n", qPrintable(name),
                            qPrintable(desktop.error()));
                allWithin = false;
                break;
            }
            QImage plain(picture.image.size(), QImage::Format_RGB32);
            plain.fill(0xff808080u);
            std::vector<Waits> shapedRuns;
            std::vector<Waits> unshapedRuns;
            for (int run = 0; run < runs; ++run) {
                shapedRuns.push_back(measure(desktop, picture.image, moves));
                unshapedRuns.push_back(measure(desktop, plain, moves));
            }
            const Waits shaped = median(shapedRuns);
            const Waits unshaped = median(unshapedRuns);
            const std::optional<milliseconds> over = excess(shaped, unshaped);
            const bool within = over && *over <= bound;
            allWithin = allWithin && within;
            std::printf("%-18s %-14s %7s / %-5s %7s / %-5s %7s %s\n", qPrintable(name),
                        qPrintable(picture.name), qPrintable(figure(shaped.start)),
                        qPrintable(figure(unshaped.start)), qPrintable(figure(shaped.moves)),
                        qPrintable(figure(unshaped.moves)), qPrintable(figure(over)),
                        within ? "within" : "OVER");
            std::fflush(stdout);
        }
    }
    std::printf("\n%s\n", allWithin ? "Every picture within the bound."
                                    : "Not every picture within the bound.");
    return EXIT_SUCCESS;
}

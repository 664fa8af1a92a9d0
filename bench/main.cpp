// SPDX-License-Identifier: MIT
// The benchmark: picwnd against the programs a user would pick instead, on one private X server.
// It prints figures and ratios; it is not a test and decides nothing by itself.
//
//   picwnd_bench --picwnd PATH --bare PATH --floor PATH [--runs N] [--idle SECONDS]
//                [--presses N] [--pictures P1,P3] [--quick]
#include "childprocess.h"
#include "pictures.h"
#include "xclient.h"
#include "xsession.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options
{
    std::string picwnd;
    std::string bare;
    std::string floor;
    int runs = 5;
    int idleSeconds = 10;
    int presses = 500;
    QStringList pictures;
};

// Xvfb's software renderer clips every rectangle it fills against every box of the clip
// region (fbPolyFillRect), so painting the background of a window whose shape, or whose
// parent's visible part, is made of n boxes costs n x n. That is what xteddy's start (its
// shaped window has a background pixmap) and any move of a shaped window over the root's
// background run into: with about 33 000 rectangles a move of picwnd took 10 s, with 134 000
// 81 s and xteddy's start 26 s, and at P4's 1.7 million they would take hours with the server
// stuck meanwhile. Past this many rectangles neither is run.
constexpr long maxServerPaintableShape = 8000;

struct Program
{
    QString name;
    // The command for a picture: the opaque picture, and its version with alpha.
    std::vector<std::string> (*command)(const Options &, const std::string &, const std::string &);
    bool qt = false;                // a Qt program: runs on the xcb platform
    bool keys = false;              // moves on D and A
    bool shaped = false;            // its window takes the picture's shape
    bool startPaintsShape = false;  // the server paints the shaped window's background on start
    bool shapeInOneRequest = false; // sends its shape as one request of rectangles
};

// X.Org's SHAPE extension reads the length of a request that needs BIG-REQUESTS from the wrong
// field and sets an empty shape instead: a window whose shape comes as one request of more
// rectangles than this shows nothing at all.
constexpr long maxShapeInOneRequest = 32765;

const Program programs[] = {
    {QStringLiteral("picwnd"),
     [](const Options &o, const std::string &opaque, const std::string &) {
         return std::vector<std::string>{o.picwnd, opaque};
     },
     true, true, true, false},
    {QStringLiteral("feh"),
     [](const Options &, const std::string &opaque, const std::string &) {
         return std::vector<std::string>{"feh", "--no-menus", opaque};
     },
     false, false, false, false},
    {QStringLiteral("xteddy"),
     [](const Options &, const std::string &, const std::string &alpha) {
         return std::vector<std::string>{"/usr/games/xteddy", "-F" + alpha};
     },
     false, false, true, true},
    {QStringLiteral("bare Qt"),
     [](const Options &o, const std::string &opaque, const std::string &) {
         return std::vector<std::string>{o.bare, opaque};
     },
     true, true, false, false},
    // The bare window with the picture's shape set the toolkit's plain way: what the shape
    // alone costs, beside what picwnd costs.
    {QStringLiteral("Qt mask"),
     [](const Options &o, const std::string &opaque, const std::string &) {
         return std::vector<std::string>{o.bare, opaque, "--mask"};
     },
     true, true, true, false, true},
    // The least a Qt program does to show the picture: a raster window without widgets.
    {QStringLiteral("Qt floor"),
     [](const Options &o, const std::string &opaque, const std::string &) {
         return std::vector<std::string>{o.floor, opaque};
     },
     true, true, false, false},
};

// The screen holds the biggest picture whole, since feh shows only what fits on the screen. It is
// the same size whichever pictures run, so that the figures of different runs compare.
constexpr int screenWidth = 6144;
constexpr int screenHeight = 4096;

// A private Xvfb with no window manager, so that every program's top-level window is a child of
// the root and its MapNotify and ConfigureNotify reach the root's listeners, and the connection
// that listens.
struct Display
{
    Display() : x(session.display())
    {
        if (!session.error().isEmpty())
            throw std::runtime_error(session.error().toStdString());
        if (!x.isConnected())
            throw std::runtime_error("cannot connect to Xvfb");
    }

    static XSession::Options options()
    {
        XSession::Options options = XSession::Options::bare();
        options.screens = {QStringLiteral("%1x%2x24").arg(screenWidth).arg(screenHeight)};
        return options;
    }

    [[nodiscard]] pid_t serverPid() const { return pid_t(session.serverPid()); }

    XSession session{options()};
    XClient x;
};

// Why a program is not started on a picture, or nothing.
QString notStartedOn(const Program &program, const BenchPicture &picture)
{
    if (program.startPaintsShape && picture.shapeRuns > maxServerPaintableShape)
        return QStringLiteral("not run: shape too big for Xvfb to paint");
    if (program.shapeInOneRequest && picture.shapeRuns > maxShapeInOneRequest)
        return QStringLiteral("not run: X.Org empties a shape this big sent in one request");
    return {};
}

bool startsOn(const Program &program, const BenchPicture &picture)
{
    return notStartedOn(program, picture).isEmpty();
}

bool movesOn(const Program &program, const BenchPicture &picture)
{
    return program.keys && (!program.shaped || picture.shapeRuns <= maxServerPaintableShape);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nearest rank.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::ceil(p / 100 * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

bool sameColour(std::uint32_t a, std::uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 2)
            return false;
    return true;
}

// A picture as files: opaque, and with alpha for the programs that take their shape from it.
struct PictureFiles
{
    QString opaque;
    QString alpha;
};

PictureFiles save(const BenchPicture &picture, const QTemporaryDir &dir)
{
    const PictureFiles files{dir.filePath(picture.name + QStringLiteral(".png")),
                             dir.filePath(picture.name + QStringLiteral("-alpha.png"))};
    if (!picture.image.save(files.opaque) || !withWhiteTransparent(picture.image).save(files.alpha))
        throw std::runtime_error("cannot write the pictures");
    return files;
}

// One start of a program, up to its first painted frame.
struct Start
{
    bool ok = false;
    QString problem;
    pid_t pid = -1;
    xcb_window_t window = 0;
    double mapMs = 0;
    double frameMs = 0;
    double serverCpuMs = 0; // what Xvfb spent meanwhile
};

class Bench
{
public:
    Bench(const Options &options, Display &display, const QString &workDir)
        : m_options(options), m_display(display), m_x(display.x), m_workDir(workDir)
    {}

    Start start(const Program &program, const BenchPicture &picture, const PictureFiles &files)
    {
        Start s;
        const std::vector<std::string> argv =
            program.command(m_options, files.opaque.toStdString(), files.alpha.toStdString());
        QProcessEnvironment environment = m_display.session.environment();
        if (program.qt)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const QString log = m_workDir + QLatin1Char('/') + program.name + QStringLiteral(".log");

        const double serverBefore = readStats(m_display.serverPid()).cpuSeconds;
        const Clock::time_point t0 = Clock::now();
        s.pid = spawnProcess(argv, environment, m_workDir, log);

        std::vector<xcb_window_t> created;
        const bool shown = m_x.waitForEvent(
            [&](const xcb_generic_event_t &e) {
                const auto type = e.response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY)
                    created.push_back(
                        reinterpret_cast<const xcb_create_notify_event_t &>(e).window);
                if (type != XCB_MAP_NOTIFY)
                    return false;
                const xcb_window_t window =
                    reinterpret_cast<const xcb_map_notify_event_t &>(e).window;
                if (std::find(created.begin(), created.end(), window) == created.end())
                    return false;
                s.window = window;
                return true;
            },
            30000);
        if (!shown) {
            s.problem = QStringLiteral("no window mapped (see %1)").arg(log);
            return s;
        }
        s.mapMs = msBetween(t0, m_x.lastEventArrival());

        const QRect placed = m_x.geometry(s.window);
        if (placed.isEmpty()) {
            s.problem = QStringLiteral("the window vanished");
            return s;
        }
        const QPoint origin = placed.topLeft();
        const Clock::time_point deadline = t0 + std::chrono::seconds(30);
        for (Clock::time_point lastLook;;) {
            const Clock::time_point look = Clock::now();
            if (lastLook != Clock::time_point())
                m_lookGapsMs.push_back(msBetween(lastLook, look));
            lastLook = look;
            bool painted = true;
            for (const QPoint &probe : picture.probes) {
                const QImage seen = m_x.grab(QRect(origin + probe, QSize(1, 1)));
                if (seen.isNull() || !sameColour(seen.pixel(0, 0), probeColour(picture, probe))) {
                    painted = false;
                    break;
                }
            }
            if (painted)
                break;
            if (Clock::now() > deadline) {
                s.problem = QStringLiteral("the picture never appeared on the screen");
                return s;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        s.frameMs = msBetween(t0, Clock::now());
        s.serverCpuMs = (readStats(m_display.serverPid()).cpuSeconds - serverBefore) * 1000;
        s.ok = true;
        return s;
    }

    // A program started on a picture for a long run: one second for its start to settle, then the
    // idle period.
    struct Settled
    {
        Start start;
        ProcessStats before;      // the client, once settled
        ProcessStats after;       // the client, after the idle period
        long pssKiB = -1;         // the client's memoryPssKiB after the idle period
        long serverGrowthKiB = 0; // Xvfb's after the idle period less just before the start
    };

    Settled settle(const Program &program, const BenchPicture &picture, const PictureFiles &files)
    {
        Settled r;
        m_x.sync();
        const long serverBefore = memoryPssKiB(m_display.serverPid());
        r.start = start(program, picture, files);
        if (!r.start.ok)
            return r;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        r.before = readStats(r.start.pid);
        std::this_thread::sleep_for(std::chrono::seconds(m_options.idleSeconds));
        r.after = readStats(r.start.pid);
        r.pssKiB = memoryPssKiB(r.start.pid);
        r.serverGrowthKiB = memoryPssKiB(m_display.serverPid()) - serverBefore;
        return r;
    }

    void stop(const Start &s)
    {
        if (s.pid > 0)
            stopProcess(s.pid);
        if (s.window) {
            m_x.waitForEvent(
                [&](const xcb_generic_event_t &e) {
                    return (e.response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
                           reinterpret_cast<const xcb_destroy_notify_event_t &>(e).window ==
                               s.window;
                },
                5000);
        }
        m_x.sync();
    }

    // Key to move: an XTEST press of D or A (alternately, so the window stays put) to the
    // window's ConfigureNotify, in milliseconds.
    std::vector<double> keyLatencies(const Start &s, int presses)
    {
        const std::uint8_t keyD = m_x.keycodeOf('d');
        const std::uint8_t keyA = m_x.keycodeOf('a');
        m_x.setInputFocus(s.window);
        std::vector<double> latencies;
        constexpr int warmUp = 10;
        for (int i = 0; i < presses + warmUp; ++i) {
            const std::uint8_t key = i % 2 ? keyA : keyD;
            const Clock::time_point pressed = Clock::now();
            m_x.sendKeycodeDown(key);
            const bool ok = m_x.waitForEvent(
                [&](const xcb_generic_event_t &e) {
                    return (e.response_type & 0x7f) == XCB_CONFIGURE_NOTIFY &&
                           reinterpret_cast<const xcb_configure_notify_event_t &>(e).window ==
                               s.window;
                },
                2000);
            m_x.sendKeycodeUp(key);
            if (!ok)
                return {};
            if (i >= warmUp)
                latencies.push_back(msBetween(pressed, m_x.lastEventArrival()));
        }
        m_x.sync();
        return latencies;
    }

    // Whether the window's shape on the server is exactly the picture less its opaque-white
    // pixels: "exact", "rectangle" for an unshaped window, or how many pixels differ.
    QString shapeVerdict(const Start &s, const QImage &image)
    {
        const std::vector<QRect> rects = m_x.shapeRectangles(s.window);
        const int w = image.width();
        const int h = image.height();
        if (rects.size() == 1 && rects.front() == QRect(0, 0, w, h)) {
            bool anyWhite = false;
            for (int y = 0; y < h && !anyWhite; ++y)
                for (int x = 0; x < w && !anyWhite; ++x)
                    anyWhite = image.pixel(x, y) == 0xffffffffu;
            if (anyWhite)
                return QStringLiteral("rectangle");
        }
        std::vector<std::uint8_t> inside(std::size_t(w) * std::size_t(h), 0);
        long outside = 0;
        for (const QRect &r : rects) {
            const QRect clipped = r.intersected(QRect(0, 0, w, h));
            outside += long(r.width()) * r.height() - long(clipped.width()) * clipped.height();
            for (int y = clipped.top(); y <= clipped.bottom(); ++y)
                for (int x = clipped.left(); x <= clipped.right(); ++x)
                    inside[std::size_t(y) * std::size_t(w) + std::size_t(x)] += 1;
        }
        long wrong = outside;
        for (int y = 0; y < h; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const bool shown = line[x] != 0xffffffffu;
                const std::uint8_t count = inside[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                wrong += shown ? (count != 1) : (count != 0);
            }
        }
        return wrong == 0 ? QStringLiteral("exact (%1 rects)").arg(rects.size())
                          : QStringLiteral("%1 px wrong").arg(wrong);
    }

    // The time between one look at the screen for a first frame and the next, over every start
    // so far: how finely the first frames are timed.
    [[nodiscard]] const std::vector<double> &lookGapsMs() const { return m_lookGapsMs; }

private:
    const Options &m_options;
    Display &m_display;
    XClient &m_x;
    QString m_workDir;
    std::vector<double> m_lookGapsMs;
};

// A long run has an X server of its own. One that has shown other pictures keeps memory they took
// in its heap (glibc's malloc keeps freed blocks up to its trim threshold, and raises that
// threshold with the blocks freed) and hands it to the next picture, which then seems to cost the
// server nothing.
struct LongRun
{
    LongRun(const Options &options, const QString &workDir) : bench(options, display, workDir) {}

    Display display;
    Bench bench;
};

struct Figures
{
    std::vector<double> mapMs, frameMs, mapToPixelMs, serverMs;
    QString problem;
    double idleCpuMs = std::nan("");
    long idleWakeups = -1;
    double steadyKiB = std::nan("");
    double peakKiB = std::nan("");
    double totalKiB = std::nan("");     // client beyond its floor and X server, after idling
    double peakTotalKiB = std::nan(""); // the client's peak beyond its floor's and X server
    double keyMedian = std::nan("");
    double keyP99 = std::nan("");
    double keyServerMs = std::nan(""); // Xvfb's CPU time per key press
    QString shape;
};

QString number(double value, int decimals = 0)
{
    return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'f', decimals);
}

QString ratio(double a, double b)
{
    return std::isnan(a) || std::isnan(b) || b == 0 ? QStringLiteral("-")
                                                    : QString::number(a / b, 'f', 2);
}

void print(const QString &text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

struct Column
{
    const char *title; // UTF-8
    int width;
    const char *meaning;
};

const Column columns[] = {
    {"picture", 7, "the picture shown (described above its own table)"},
    {"program", 9, "the program that shows it"},
    {"map ms", 7, "from the start to the window's MapNotify (median of the starts)"},
    {"frame ms", 9, "from the start to the first look at the screen that finds the picture"},
    {"map→pixel ms", 13,
     "frame ms less map ms, start by start (median): how long the window shows without the "
     "picture; a look is a GetImage per probe pixel, then a 0.5 ms sleep (the pace: see below)"},
    {"Xvfb ms", 8, "the X server's CPU time over a start"},
    {"peak MB", 8, "the client's VmHWM after the idle period"},
    {"steady MB", 10, "the client's VmRSS after the idle period"},
    {"total x", 8,
     "client and X server together after the idle period, in decoded pictures (W x H x 4 "
     "bytes): the client's Pss beyond its floor (the same program showing a 16x16 picture) "
     "plus Xvfb's Pss growth since just before the start; Pss of anonymous and shared memory, "
     "without files: MIT-SHM they share counts once"},
    {"peak total x", 13,
     "the client's VmHWM beyond its floor's plus the same growth of Xvfb, in decoded pictures "
     "(VmHWM counts shared memory whole)"},
    {"idle cpu ms", 12, "the client's CPU time, all threads, over the idle period"},
    {"wakeups", 8, "the client's voluntary context switches, all threads, over the idle period"},
    {"key med ms", 11, "an XTEST press of D or A to the window's ConfigureNotify: median"},
    {"key p99 ms", 11, "the same: 99th percentile"},
    {"key Xvfb ms", 12, "the X server's CPU time per key press"},
    {"shape", 0, "the window's shape on the server against the picture less its opaque white"}};

// The size of a picture decoded, W x H x 4 bytes, in KiB.
double decodedKiB(const BenchPicture &picture)
{
    return 4.0 * picture.image.width() * picture.image.height() / 1024;
}

QString tableLine(const QStringList &cells)
{
    QString line;
    for (int i = 0; i < cells.size(); ++i) {
        const int width = columns[i].width;
        line += (width ? cells[i].rightJustified(width) : QLatin1String("  ") + cells[i]) +
                QLatin1Char(' ');
    }
    return line;
}

void printHeader()
{
    QStringList cells;
    for (const Column &column : columns)
        cells << QString::fromUtf8(column.title);
    print(tableLine(cells));
}

void printLegend()
{
    print(QStringLiteral("Columns:"));
    for (const Column &column : columns)
        print(QStringLiteral("  %1: %2")
                  .arg(QString::fromUtf8(column.title), QString::fromUtf8(column.meaning)));
}

void printRow(const BenchPicture &picture, const Program &program, const Figures &f)
{
    print(tableLine({picture.name, program.name, number(median(f.mapMs), 1),
                     number(median(f.frameMs), 1), number(median(f.mapToPixelMs), 1),
                     number(median(f.serverMs)), number(f.peakKiB / 1024, 1),
                     number(f.steadyKiB / 1024, 1), number(f.totalKiB / decodedKiB(picture), 2),
                     number(f.peakTotalKiB / decodedKiB(picture), 2), number(f.idleCpuMs),
                     f.idleWakeups < 0 ? QStringLiteral("-") : QString::number(f.idleWakeups),
                     number(f.keyMedian, 3), number(f.keyP99, 3), number(f.keyServerMs, 3),
                     f.problem.isEmpty() ? f.shape : f.problem}));
}

void printRatios(const std::vector<BenchPicture> &pictures,
                 const std::vector<const Program *> &chosen,
                 std::map<QString, std::map<QString, Figures>> &figures)
{
    print(QStringLiteral("\nRatios picwnd / other (below 1: picwnd is faster or smaller; total: "
                         "client and X server, as above); memory beyond the other's in decoded "
                         "pictures (W x H x 4 bytes)"));
    const auto head = [](const char *text, int width) {
        return QString::fromLatin1(text).rightJustified(width);
    };
    print(head("picture", 7) + head("other", 10) + head("map", 7) + head("frame", 7) +
          head("peak", 7) + head("steady", 7) + head("total", 7) + head("pk total", 9) +
          head("key p99", 9) + head("peak+", 8) + head("steady+", 9));
    for (const BenchPicture &picture : pictures) {
        const Figures &me = figures[picture.name][QStringLiteral("picwnd")];
        const double pictureKiB = decodedKiB(picture);
        for (const Program *program : chosen) {
            if (program->name == QLatin1String("picwnd"))
                continue;
            const Figures &other = figures[picture.name][program->name];
            const auto beyond = [&](double mine, double theirs) -> QString {
                return number((mine - theirs) / pictureKiB, 2);
            };
            print(picture.name.rightJustified(7) + program->name.rightJustified(10) +
                  ratio(median(me.mapMs), median(other.mapMs)).rightJustified(7) +
                  ratio(median(me.frameMs), median(other.frameMs)).rightJustified(7) +
                  ratio(me.peakKiB, other.peakKiB).rightJustified(7) +
                  ratio(me.steadyKiB, other.steadyKiB).rightJustified(7) +
                  ratio(me.totalKiB, other.totalKiB).rightJustified(7) +
                  ratio(me.peakTotalKiB, other.peakTotalKiB).rightJustified(9) +
                  ratio(me.keyP99, other.keyP99).rightJustified(9) +
                  beyond(me.peakKiB, other.peakKiB).rightJustified(8) +
                  beyond(me.steadyKiB, other.steadyKiB).rightJustified(9));
        }
    }
}

// The first line a command prints, for the versions of what is measured.
QString firstLine(const char *command)
{
    QString line;
    if (FILE *pipe = ::popen(command, "r")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, pipe))
            line = QString::fromLocal8Bit(buffer).trimmed();
        ::pclose(pipe);
    }
    return line.isEmpty() ? QStringLiteral("?") : line;
}

void printMachine()
{
    print(QStringLiteral("Machine: %1 cores, %2")
              .arg(std::thread::hardware_concurrency())
              .arg(firstLine("sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n1")));
    print(QStringLiteral("Versions: Qt %1, Xvfb %2, feh %3, xteddy %4")
              .arg(QString::fromLatin1(qVersion()))
              .arg(firstLine("dpkg-query -W -f='${Version}' xvfb 2>/dev/null"))
              .arg(firstLine("dpkg-query -W -f='${Version}' feh 2>/dev/null"))
              .arg(firstLine("dpkg-query -W -f='${Version}' xteddy 2>/dev/null")));
}

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--picwnd")
            o.picwnd = value();
        else if (a == "--bare")
            o.bare = value();
        else if (a == "--floor")
            o.floor = value();
        else if (a == "--runs")
            o.runs = std::max(1, std::stoi(value()));
        else if (a == "--idle")
            o.idleSeconds = std::max(1, std::stoi(value()));
        else if (a == "--presses")
            o.presses = std::max(10, std::stoi(value()));
        else if (a == "--pictures")
            o.pictures = QString::fromStdString(value()).split(QLatin1Char(','));
        else if (a == "--quick") {
            o.runs = 3;
            o.idleSeconds = 3;
            o.presses = 100;
        } else
            throw std::runtime_error("unknown option " + a);
    }
    if (o.picwnd.empty() || o.bare.empty() || o.floor.empty())
        throw std::runtime_error("--picwnd, --bare and --floor are needed");
    // The programs run in a directory of their own.
    for (std::string *path : {&o.picwnd, &o.bare, &o.floor})
        *path = QFileInfo(QString::fromStdString(*path)).absoluteFilePath().toStdString();
    return o;
}

bool available(const Program &program, const Options &o)
{
    const std::string exe = program.command(o, "x", "x").front();
    if (exe.find('/') != std::string::npos)
        return QFileInfo(QString::fromStdString(exe)).isExecutable();
    for (const QString &dir : qEnvironmentVariable("PATH").split(QLatin1Char(':')))
        if (QFileInfo(dir + QLatin1Char('/') + QString::fromStdString(exe)).isExecutable())
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    const QCoreApplication app(argc, argv);
    try {
        const Options options = parse(argc, argv);
        killChildrenOnSignals();
        QTemporaryDir work;
        if (!work.isValid())
            throw std::runtime_error("no temporary directory");
        printMachine();
        printLegend();

        print(QStringLiteral("Drawing the pictures ..."));
        const std::vector<BenchPicture> pictures = benchPictures(options.pictures);
        std::map<QString, PictureFiles> files;
        for (const BenchPicture &p : pictures) {
            if (p.image.width() > screenWidth || p.image.height() > screenHeight)
                throw std::runtime_error(p.name.toStdString() + " is bigger than the screen");
            files[p.name] = save(p, work);
        }

        std::vector<const Program *> chosen;
        for (const Program &program : programs) {
            if (available(program, options))
                chosen.push_back(&program);
            else
                print(QStringLiteral("%1 is not installed: left out").arg(program.name));
        }

        Display display;
        print(QStringLiteral("Xvfb %1, %2x%3x24, no window manager, no compositor (the long runs "
                             "on one each of their own); %4 runs, %5 s idle, %6 key presses")
                  .arg(display.session.display())
                  .arg(screenWidth)
                  .arg(screenHeight)
                  .arg(options.runs)
                  .arg(options.idleSeconds)
                  .arg(options.presses));
        Bench bench(options, display, work.path());

        // Each program's floor: what it takes to show next to nothing, measured as the long runs
        // below measure. The totals count only what a picture adds to it.
        struct Floor
        {
            long pssKiB = -1;
            long peakKiB = -1;
        };
        std::map<QString, Floor> floors;
        const BenchPicture tiny = tinyPicture();
        const PictureFiles tinyFiles = save(tiny, work);
        QStringList floorFigures;
        for (const Program *program : chosen) {
            LongRun run(options, work.path());
            const Bench::Settled r = run.bench.settle(*program, tiny, tinyFiles);
            run.bench.stop(r.start);
            if (!r.start.ok || r.pssKiB < 0) {
                floorFigures << QStringLiteral("%1 none (%2)")
                                    .arg(program->name,
                                         r.start.ok ? QStringLiteral("no Pss") : r.start.problem);
                continue;
            }
            floors[program->name] = {r.pssKiB, r.after.peakKiB};
            floorFigures << QStringLiteral("%1 %2/%3")
                                .arg(program->name)
                                .arg(number(double(r.pssKiB) / 1024, 1))
                                .arg(number(double(r.after.peakKiB) / 1024, 1));
        }
        print(QStringLiteral("Floors showing the %1, Pss (no files)/VmHWM in MB: %2")
                  .arg(tiny.description, floorFigures.join(QStringLiteral(", "))));

        std::map<QString, std::map<QString, Figures>> figures;
        for (const BenchPicture &picture : pictures) {
            const PictureFiles &pictureFiles = files[picture.name];
            print(QStringLiteral("\n%1: %2, %3 runs in its shape")
                      .arg(picture.name, picture.description)
                      .arg(picture.shapeRuns));
            for (const Program *program : chosen)
                figures[picture.name][program->name].problem = notStartedOn(*program, picture);

            // A first start of each program warms the file cache and the toolkit's own caches;
            // it is not counted. Then the programs take turns, so that drift hits all alike.
            for (int run = -1; run < options.runs; ++run) {
                for (std::size_t k = 0; k < chosen.size(); ++k) {
                    const Program &program = *chosen[(k + std::size_t(run + 1)) % chosen.size()];
                    Figures &f = figures[picture.name][program.name];
                    if (!startsOn(program, picture))
                        continue;
                    const Start s = bench.start(program, picture, pictureFiles);
                    bench.stop(s);
                    if (!s.ok) {
                        f.problem = s.problem;
                        continue;
                    }
                    if (run < 0)
                        continue;
                    f.mapMs.push_back(s.mapMs);
                    f.frameMs.push_back(s.frameMs);
                    f.mapToPixelMs.push_back(s.frameMs - s.mapMs);
                    f.serverMs.push_back(s.serverCpuMs);
                }
            }

            // One long run each: memory once settled, the cost of idling, the shape, the keys.
            for (const Program *program : chosen) {
                Figures &f = figures[picture.name][program->name];
                if (!startsOn(*program, picture))
                    continue;
                LongRun run(options, work.path());
                const Bench::Settled r = run.bench.settle(*program, picture, pictureFiles);
                const Start &s = r.start;
                if (!s.ok) {
                    f.problem = s.problem;
                    run.bench.stop(s);
                    continue;
                }
                f.idleCpuMs = (r.after.cpuSeconds - r.before.cpuSeconds) * 1000;
                f.idleWakeups = r.after.voluntarySwitches - r.before.voluntarySwitches;
                f.steadyKiB = double(r.after.rssKiB);
                f.peakKiB = double(r.after.peakKiB);
                if (const auto floor = floors.find(program->name);
                    floor != floors.end() && r.pssKiB >= 0) {
                    f.totalKiB = double(r.pssKiB - floor->second.pssKiB + r.serverGrowthKiB);
                    f.peakTotalKiB =
                        double(r.after.peakKiB - floor->second.peakKiB + r.serverGrowthKiB);
                }
                f.shape = run.bench.shapeVerdict(s, picture.image);
                if (movesOn(*program, picture)) {
                    const double serverBefore = readStats(run.display.serverPid()).cpuSeconds;
                    const std::vector<double> latencies =
                        run.bench.keyLatencies(s, options.presses);
                    f.keyServerMs = (readStats(run.display.serverPid()).cpuSeconds - serverBefore) *
                                    1000 / double(std::max<std::size_t>(1, latencies.size()));
                    f.keyMedian = median(latencies);
                    f.keyP99 = percentile(latencies, 99);
                } else if (program->keys) {
                    f.shape += QStringLiteral("; keys not run: moves too slow for Xvfb");
                }
                run.bench.stop(s);
            }
            printHeader();
            for (const Program *program : chosen)
                printRow(picture, *program, figures[picture.name][program->name]);
        }

        print(QStringLiteral("\nAll pictures (medians of %1 starts)").arg(options.runs));
        printHeader();
        for (const BenchPicture &picture : pictures)
            for (const Program *program : chosen)
                printRow(picture, *program, figures[picture.name][program->name]);
        print(QStringLiteral("The probe looked at the screen for a first frame every %1 ms "
                             "(median; 99th percentile %2 ms)")
                  .arg(number(median(bench.lookGapsMs()), 2),
                       number(percentile(bench.lookGapsMs(), 99), 2)));
        printRatios(pictures, chosen, figures);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "picwnd_bench: %s\n", e.what());
        return 1;
    }
}

// Launch to painted picture: the viewer started as a user starts it, on an X server of the bench's
// own without a window manager, in turn with a minimal Qt program that shows the same JPEG (the
// floor any Qt viewer starts from). Timed from the fork to the window's centre showing the
// picture. The viewer's marks (PICTLANE_START_TRACE) say where its time went: each step of the
// start is a row of its own against the minimal program's whole launch, so one that grows shows.
#include "BenchSupport.h"
#include "X11.h"
#include "XServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct TLaunch {
    double paintMs = -1; // fork to the picture in the window's centre
    double rssMb = 0;    // the program's peak resident memory, at that moment
    std::map<std::string, double> marks; // the program's own, from the fork
};

// Whether the 64 x 64 block at the window's centre shows a picture: at least 12 colours among
// 64 pixels sampled across it (a blank window or a frame has a few).
bool showsPicture(xcb_connection_t *c, xcb_window_t window)
{
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!g)
        return false;
    const int x = g->x + g->width / 2 - 32, y = g->y + g->height / 2 - 32;
    std::free(g);
    const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_get_image_reply_t *r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, int16_t(std::max(0, x)), int16_t(std::max(0, y)), 64, 64, ~0u),
        nullptr);
    if (!r)
        return false;
    const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(r));
    std::set<uint32_t> colours;
    if (xcb_get_image_data_length(r) >= 64 * 64 * 4)
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i)
                colours.insert(pixels[(j * 8 + 3) * 64 + i * 8 + 3] & 0xFFFFFF);
    std::free(r);
    return colours.size() >= 12;
}

// Starts argv with env added to this process's environment (Qt's platform made X11), waits for
// its first mapped window to show a picture, then ends it.
TLaunch launch(const x11::TConnection &c, const QByteArray &display, const std::vector<std::string> &argv,
               const std::vector<std::string> &env)
{
    TLaunch result;
    const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c.get(), s->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c.get());

    std::vector<std::string> own = env;
    own.push_back("DISPLAY=" + display.toStdString());
    own.emplace_back("QT_QPA_PLATFORM=xcb");
    own.emplace_back("NO_AT_BRIDGE=1");
    own.emplace_back("QT_ACCESSIBILITY=0");
    std::vector<char *> envp;
    for (const std::string &e : own)
        envp.push_back(const_cast<char *>(e.c_str()));
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (std::none_of(own.begin(), own.end(), [&](const std::string &o) { return o.rfind(name + '=', 0) == 0; }))
            envp.push_back(*e);
    }
    envp.push_back(nullptr);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    const double start = monotonicMs();
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0)
        return result;
    std::vector<xcb_window_t> mapped;
    while (monotonicMs() - start < 20000) {
        while (xcb_generic_event_t *e = xcb_poll_for_event(c.get())) {
            if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(e);
                if (map->event == s->root && !map->override_redirect)
                    mapped.push_back(map->window);
            }
            std::free(e);
        }
        if (std::any_of(mapped.begin(), mapped.end(), [&](xcb_window_t w) { return showsPicture(c.get(), w); })) {
            result.paintMs = monotonicMs() - start;
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return result; // ended before it showed anything
        usleep(500);
    }
    // The peak since its exec (the spawn's own use of this process's memory would count in wait4's).
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                result.rssMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    const uint32_t none = 0;
    xcb_change_window_attributes(c.get(), s->root, XCB_CW_EVENT_MASK, &none);
    xcb_flush(c.get());
    return result;
}

// The viewer's marks as steps of its start, from the fork (spawned just after forkedAt, on the
// same monotonic clock) to its picture on the screen at paintMs.
void noteSteps(const std::string &trace, double forkedAt, double paintMs,
               std::map<std::string, std::vector<double>> &steps)
{
    QFile marks(QString::fromStdString(trace));
    std::map<std::string, double> at;
    if (marks.open(QIODevice::ReadOnly))
        for (const QByteArray &line : marks.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 2 && !at.count(f[1].toStdString()))
                at[f[1].toStdString()] = f[0].toDouble() - forkedAt;
        }
    at["on-screen"] = paintMs;
    at["fork"] = 0;
    const std::pair<const char *, const char *> spans[] = {{"fork", "main"},
                                                           {"main", "application"},
                                                           {"application", "window-built"},
                                                           {"window-built", "form-shown"},
                                                           {"form-shown", "on-screen"}};
    for (const auto &[from, to] : spans)
        if (at.count(from) && at.count(to))
            steps[std::string(from) + ">" + to].push_back(at[to] - at[from]);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The viewer and the minimal program in turn, each first every other time. fitted: both fit
// the picture into their window (the viewer through its setting).
void startPaired(benchmark::State &state, int width, int height, bool fitted)
{
    const TXServer server({1920, 1080});
    const x11::TConnection c = x11::connect(server.display());
    const QString bin = QCoreApplication::applicationDirPath();
    if (!c || !QFile::exists(bin + QStringLiteral("/pictlane")) || !QFile::exists(bin + QStringLiteral("/pictlane_bare_viewer"))) {
        state.SkipWithError("no Xvfb, or the programs are not built");
        return;
    }
    const std::string picture = QFile::encodeName(benchJpeg(width, height)).toStdString();
    const QTemporaryDir home;
    const std::string h = QFile::encodeName(home.path()).toStdString();
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A home of the launches' own: the settings the first start writes, and the fit setting.
    if (fitted) {
        QDir().mkpath(home.filePath(QStringLiteral("config/Korvane")));
        QFile reg(home.filePath(QStringLiteral("config/Korvane/user.reg")));
        if (reg.open(QIODevice::WriteOnly))
            reg.write("[Software\\Korvane\\PLE\\Setting]\nFitToWindow=1\n");
    }
    const std::string trace = h + "/trace";
    const std::vector<std::string> env = {"HOME=" + h,
                                          "XDG_CONFIG_HOME=" + h + "/config",
                                          "XDG_CACHE_HOME=" + h + "/cache",
                                          "XDG_DATA_HOME=" + h + "/data",
                                          "XDG_RUNTIME_DIR=" + h + "/run",
                                          "TMPDIR=" + h,
                                          "PICTLANE_START_TRACE=" + trace};
    const std::vector<std::string> ours = {QFile::encodeName(bin).toStdString() + "/pictlane", picture};
    std::vector<std::string> bare = {QFile::encodeName(bin).toStdString() + "/pictlane_bare_viewer", picture};
    if (fitted)
        bare.emplace_back("--fit");
    launch(c, server.display(), ours, env); // the first start writes its settings
    launch(c, server.display(), bare, env);

    std::vector<double> oursMs, bareMs, oursRss, bareRss;
    std::map<std::string, std::vector<double>> steps;
    int round = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool viewer = (turn + round) % 2 == 0;
            QFile::remove(QString::fromStdString(trace));
            const double forkedAt = monotonicMs();
            const TLaunch l = launch(c, server.display(), viewer ? ours : bare, env);
            if (l.paintMs < 0) {
                state.SkipWithError(viewer ? "the viewer never showed its picture"
                                           : "the minimal viewer never showed its picture");
                return;
            }
            (viewer ? oursMs : bareMs).push_back(l.paintMs);
            (viewer ? oursRss : bareRss).push_back(l.rssMb);
            if (viewer)
                noteSteps(trace, forkedAt, l.paintMs, steps);
        }
        ++round;
    }
    state.counters["ours_ms"] = median(oursMs);
    state.counters["ref_ms"] = median(bareMs);
    state.counters["ours_rss_mb"] = median(oursRss);
    state.counters["ref_rss_mb"] = median(bareRss);
    for (const auto &[span, v] : steps)
        state.counters["step_" + span] = median(v);
}

void start3(benchmark::State &state)
{
    startPaired(state, 2048, 1536, false);
}
BENCHMARK(start3)->Name("Start3MPPaired")->Iterations(9)->Unit(benchmark::kMillisecond);

void start24Fitted(benchmark::State &state)
{
    startPaired(state, 6000, 4000, true);
}
BENCHMARK(start24Fitted)->Name("Start24MPFittedPaired")->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace

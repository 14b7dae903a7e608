// Start-up of the setup program against a bare Qt Widgets program, both started again
// and again on an X server of the benchmark's own (Xvfb). A run lasts from the start of
// the process to its first window mapped and then painted: for the setup that is the
// welcome page shown, for the anchor its empty 730 x 480 window.
#include "benchchild.h"
#include "benchdisplay.h"
#include "benchfigures.h"
#include "benchprogram.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QSize>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

// Passed to BenchProgram as the help text; the pair minimum, default and target it states match
// main and targetRatio.
const char usage[] =
    "bench_startup [--pairs N] [--setup PROGRAM]\n"
    "\n"
    "Starts the setup program (Pathwell) and a bare Qt Widgets program that shows one\n"
    "730 x 480 window (bench_bare_window) alternately on an Xvfb server of its own, at\n"
    "least 10 pairs (default 20), each in a temporary machine root, home and TMPDIR.\n"
    "Each run is timed from the start of the process to its first window mapped and to\n"
    "that window's first painted content (the setup's welcome page shown); the process\n"
    "is then killed. Prints min and median of both programs, the ratio of the medians\n"
    "and the median of the pairs' ratios (the two runs of a pair follow each other, so\n"
    "that other work on the machine weighs on both alike).\n"
    "--setup starts another build of the setup program (for before/after figures).\n"
    "\n"
    "Target: the setup at most 1.5 x the bare program, start to page shown (median of\n"
    "the pairs' ratios).\n";

// Compared against the median of the per-pair ratios of shown times.
const double targetRatio = 1.5;
// A run waits at most 30 s for its window to be mapped and painted.
const int runLimitMs = 30000;
const int screenWidth = 1280;
const int screenHeight = 1024;

struct Run
{
    // Milliseconds from start to the window being mapped; -1 means it was not reached.
    double mappedMs = -1;
    // Milliseconds from start to the first painted row; -1 marks a failed run, and main stops on
    // it.
    double shownMs = -1;
};

// Whether a row of the window holds anything but the black of the empty screen.
bool painted(xcb_connection_t *x, xcb_window_t window, int width, int y)
{
    // One row, width pixels wide, in Z-pixmap format with every plane; the request waits for the
    // server's reply.
    xcb_get_image_cookie_t cookie =
        xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, int16_t(y), uint16_t(width), 1, ~0u);
    xcb_get_image_reply_t *reply = xcb_get_image_reply(x, cookie, nullptr);
    // A failed request, for example a window that is already gone, counts as not painted.
    if (!reply)
        return false;
    const uint8_t *data = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    bool any = false;
    // Any non-zero byte counts as painted, so a window painted pure black would never count.
    for (int i = 0; i < length && !any; ++i)
        any = data[i] != 0;
    // xcb replies are malloc'd and must be freed by the caller.
    free(reply);
    return any;
}

// One start of program: the times to its first top-level window of at least 700 pixels
// width mapped and painted. Negative times when it did not get there.
Run measure(xcb_connection_t *x, xcb_window_t root, const QString &program, const QStringList &environment,
            const QString &folder, const QString &log)
{
    Run run;
    // Events of an earlier run are of no interest.
    while (xcb_generic_event_t *e = xcb_poll_for_event(x))
        free(e);

    BenchChild child;
    QElapsedTimer clock;
    // The clock starts before the process starts, so process creation is part of the time.
    clock.start();
    if (!child.start(program, {}, environment, folder, log))
        return run;
    xcb_window_t window = 0;
    int width = 0;
    int height = 0;
    const int fd = xcb_get_file_descriptor(x);
    // Stops at the run limit or on interrupt, leaving -1 in whatever was not reached.
    while (clock.elapsed() < runLimitMs && !BenchProgram::interrupted()) {
        if (child.ended()) {
            std::fprintf(stderr, "%s ended before its window was shown (see %s)\n", qPrintable(program),
                         qPrintable(log));
            return run;
        }
        if (!window) {
            xcb_generic_event_t *event = xcb_poll_for_event(x);
            if (!event) {
                // Waits up to 5 ms for the X connection to become readable instead of spinning.
                pollfd p{fd, POLLIN, 0};
                poll(&p, 1, 5);
                continue;
            }
            // Masking 0x7f clears the bit that marks events sent by another client.
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                xcb_get_geometry_reply_t *geometry =
                    xcb_get_geometry_reply(x, xcb_get_geometry(x, map->window), nullptr);
                // map->event equals root only for children of the root, that is, top-level
                // windows; the width test skips narrow windows, the pages being 730 wide.
                if (map->event == root && geometry && geometry->width >= 700) {
                    run.mappedMs = clock.nsecsElapsed() / 1e6;
                    window = map->window;
                    width = geometry->width;
                    height = geometry->height;
                }
                // free is a no-op when the geometry reply is null.
                free(geometry);
            }
            free(event);
            continue;
        }
        // The middle row is tried first, then row 10 near the top, since content may reach either
        // one first.
        if (painted(x, window, width, height / 2) || painted(x, window, width, 10)) {
            run.shownMs = clock.nsecsElapsed() / 1e6;
            break;
        }
        // Polls the image every 0.2 ms, so the shown time is off by little more than one image
        // round trip.
        usleep(200);
    }
    return run;
}

bool copyProgram(const QString &from, const QString &to)
{
    // QFile::copy does not overwrite, so a copy from an earlier run is removed first.
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(to) | QFile::ExeOwner);
}

// The environment of both programs: the run's own home, TMPDIR, XDG folders and machine
// root, the benchmark's X server, no proxy.
QStringList environmentFor(const QString &root, const QString &display)
{
    // Starts from the caller's environment; the removals keep both programs from a proxy, another
    // Qt platform or Wayland.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XAUTHORITY"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/xdg-data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/xdg-config"));
    env.insert(QStringLiteral("PATHWELL_MACHINE"), root + QStringLiteral("/machine"));
    // Both programs get the same list, so they differ only in the program itself.
    return env.toStringList();
}

// A fresh TMPDIR before every run: no local socket or lock of the killed run before.
void freshTemp(const QString &root)
{
    // Runs before each start, including the unmeasured ones.
    QDir(root + QStringLiteral("/tmp")).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/tmp"));
    QFile::setPermissions(root + QStringLiteral("/tmp"), QFile::Permissions(0x7700));
}

} // namespace

int main(int argc, char **argv)
{
    // No GUI here: the benchmark talks to the X server through xcb directly.
    QCoreApplication app(argc, argv);
    BenchProgram bench(argc, argv, QLatin1String(usage));
    if (bench.helpShown())
        return 0;
    // Fewer than 10 pairs is raised to 10.
    const int pairs = std::max(10, bench.intOption("pairs", 20));
    const QString bin = QCoreApplication::applicationDirPath();
    // Defaults to the Pathwell build next to this program.
    const QString setupBuild = bench.textOption("setup", bin + QStringLiteral("/Pathwell"));
    if (!bench.checkAllUsed() || bench.failed())
        return 2;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString root = dir.path();
    for (const char *folder : {"program", "home", "xdg-data", "xdg-config", "machine"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder));
    // Copies in a folder of their own: next to the build's programs the setup would load
    // the test-automation bridge.
    const QString setup = root + QStringLiteral("/program/Pathwell");
    const QString bare = root + QStringLiteral("/program/bench_bare_window");
    // Both copies are started from the program folder, which is also their working folder.
    if (!copyProgram(setupBuild, setup)
        || !copyProgram(bin + QStringLiteral("/bench_bare_window"), bare)) {
        std::fprintf(stderr, "Pathwell and bench_bare_window must be built next to bench_startup\n");
        return 1;
    }

    BenchDisplay display;
    xcb_connection_t *x = nullptr;
    if (display.start(QSize(screenWidth, screenHeight), root + QStringLiteral("/xvfb.log"))) {
        // xcb_connect returns a connection object even on failure, so errors are checked and the
        // object is still disconnected.
        x = xcb_connect(qPrintable(display.name()), nullptr);
        if (xcb_connection_has_error(x)) {
            xcb_disconnect(x);
            x = nullptr;
        }
    }
    if (!x) {
        if (BenchProgram::interrupted())
            return BenchProgram::interruptedExitCode();
        // Shows the last 4000 bytes of the server's log to explain the failure.
        QFile output(root + QStringLiteral("/xvfb.log"));
        output.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "cannot start Xvfb:\n%s\n", output.readAll().right(4000).constData());
        return 1;
    }
    // The root window of the server's first screen.
    const xcb_window_t rootWindow = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    // Substructure notification on the root delivers a MapNotify for every top-level window that
    // is mapped, which measure relies on.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, rootWindow, XCB_CW_EVENT_MASK, &mask);
    // Sends the request now, before any program can map a window.
    xcb_flush(x);

    const QStringList environment = environmentFor(root, display.name());
    const QString log = root + QStringLiteral("/programs.log");
    std::printf("start to first window mapped and shown, %d pairs on Xvfb %s (%dx%d)\n", pairs,
                qPrintable(display.name()), screenWidth, screenHeight);
    std::fflush(stdout);

    // One unmeasured start of each: the setup's first start creates its machine root.
    bool ok = true;
    // Not counted: the setup's first start creates its machine root, and later starts find it in
    // place.
    for (const QString &program : {setup, bare}) {
        freshTemp(root);
        ok = ok && measure(x, rootWindow, program, environment, root + QStringLiteral("/program"), log).shownMs >= 0;
    }
    std::vector<double> setupMapped, setupShown, bareMapped, bareShown;
    for (int i = 0; ok && i < pairs && !BenchProgram::interrupted(); ++i) {
        // Alternate which program starts first in a pair.
        for (int k = 0; k < 2 && ok; ++k) {
            // Pair 0 starts the setup first, pair 1 the bare program first, and so on, so neither
            // always runs second.
            const bool isSetup = (i + k) % 2 == 0;
            freshTemp(root);
            const Run run =
                measure(x, rootWindow, isSetup ? setup : bare, environment, root + QStringLiteral("/program"), log);
            // One failed run stops the whole benchmark; the programs' log is then shown.
            if (run.shownMs < 0) {
                ok = false;
                break;
            }
            (isSetup ? setupMapped : bareMapped).push_back(run.mappedMs);
            (isSetup ? setupShown : bareShown).push_back(run.shownMs);
        }
    }
    xcb_disconnect(x);

    if (BenchProgram::interrupted())
        return BenchProgram::interruptedExitCode();
    if (!ok) {
        QFile output(log);
        output.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "a run did not show its window; the programs' output:\n%s\n",
                     output.readAll().right(4000).constData());
        return 1;
    }
    std::printf("%-22s %10s %10s %10s %10s\n", "", "mapped min", "median", "shown min", "median");
    std::printf("%-22s %7.1f ms %7.1f ms %7.1f ms %7.1f ms\n", "setup (welcome page)", BenchFigures::minimum(setupMapped),
                BenchFigures::median(setupMapped), BenchFigures::minimum(setupShown), BenchFigures::median(setupShown));
    std::printf("%-22s %7.1f ms %7.1f ms %7.1f ms %7.1f ms\n", "bare 730 x 480 window", BenchFigures::minimum(bareMapped),
                BenchFigures::median(bareMapped), BenchFigures::minimum(bareShown), BenchFigures::median(bareShown));
    std::vector<double> pairRatios;
    // Index i holds the two runs of pair i, since each pair adds one time to each list.
    for (size_t i = 0; i < setupShown.size() && i < bareShown.size(); ++i)
        pairRatios.push_back(setupShown[i] / bareShown[i]);
    // The median of per-pair ratios is the figure the target is checked against.
    const double ratio = BenchFigures::median(pairRatios);
    std::printf("ratio setup / bare, shown: median of the pairs %.2f x, of the medians %.2f x, of the mins %.2f x\n",
                ratio, BenchFigures::median(setupShown) / BenchFigures::median(bareShown), BenchFigures::minimum(setupShown) / BenchFigures::minimum(bareShown));
    std::printf("target at most %.1f x (median of the pairs): %s\n", targetRatio,
                ratio <= targetRatio ? "target met" : "target not met");
    return 0;
}

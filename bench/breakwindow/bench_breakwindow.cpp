// Opens and closes break windows through WebviewManager against the simulator's break page and
// prints, as whole-process figures: the resident memory of this process (which holds the
// manager) before the first window, while a window is open (with its host processes) and after
// it closed; and the time from the open request to the page's load-finished.
//
// Usage: bench_breakwindow [rounds]   (run inside scripts/with-test-session.sh)
#include "break_window_session.h"
#include "process_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

using movola::bench::ProcessMemory;
using movola::test::BreakWindowSession;

namespace {

// Figures of one round, memory in kB. The times start at -1 for "not seen"; the load handler
// relies on that negative value to record the first load only, since 0 ms would be a valid time.
struct Round {
    qint64 loadFinishedMs = -1;
    qint64 openCompletedMs = -1;
    qint64 selfOpenKb = 0;
    qint64 hostRssKb = 0;
    qint64 hostPssKb = 0;
    int hostProcesses = 0;
    qint64 selfAfterKb = 0;
    bool hostsGone = false;
};

double mb(qint64 kb) {
    return static_cast<double>(kb) / 1024.0;
}

} // namespace

// Runs the rounds one after another in a single session, then judges them together. Exit status 2
// means that the session or a window did not open, 1 that the growth or the host check failed, 0
// that both held. A page that never reports load-finished is printed and shows as -1 in the table,
// without changing the status.
int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // Text that is not a number parses as 0 and, like a negative count, is raised to 1, so
    // results.last() below has an element to return.
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 3;
    const qint64 self = QCoreApplication::applicationPid();

    BreakWindowSession session(QStringLiteral(MOVOLA_BREAK_WINDOW_EXE));
    QString error;
    if (!session.start(&error)) {
        std::fprintf(stderr, "bench_breakwindow: %s\n", qPrintable(error));
        return 2;
    }
    // The wait runs the event loop for a second, so work still queued from the session's start
    // lands before the baseline and not in the growth.
    QTest::qWait(1000);
    const qint64 beforeKb = ProcessMemory::residentKb(self);

    QList<Round> results;
    for (int r = 0; r < rounds; ++r) {
        Round round;
        QElapsedTimer clock;
        // Connected before the open request because the page may finish loading while open() is
        // still running, and the new state is the first place where the window can be reached.
        // Several states may carry the same window and connect the inner handler again; its own
        // check on loadFinishedMs keeps the first time.
        QMetaObject::Connection watch = QObject::connect(
            session.manager.get(), &movola::WebviewManager::stateChanged, &app,
            [&](const movola::WebviewState &, const movola::WebviewState &next) {
                if (next.webview() && round.loadFinishedMs < 0) {
                    QObject::connect(next.webview().get(), &movola::BrowserWindow::loadFinished, &app, [&](bool) {
                        if (round.loadFinishedMs < 0) {
                            round.loadFinishedMs = clock.elapsed();
                        }
                    });
                }
            });
        clock.start();
        const auto window = session.open(session.breakPageUrl(), &error);
        round.openCompletedMs = clock.elapsed();
        // The state changes of the later close must not reach a lambda that refers to this
        // iteration's locals.
        QObject::disconnect(watch);
        if (!window) {
            std::fprintf(stderr, "bench_breakwindow: the window did not open: %s\n", qPrintable(error));
            return 2;
        }
        // Returns at once when the load finished during open(); otherwise the event loop runs for
        // up to 10 s.
        if (!QTest::qWaitFor([&] { return round.loadFinishedMs >= 0; }, 10000)) {
            std::fprintf(stderr, "bench_breakwindow: no load-finished from the page\n");
        }

        // The process ids are collected while the window is open. Once a host has ended, its
        // helpers no longer hang below it in /proc, so a later walk could not find one left
        // behind.
        const QList<qint64> hosts = session.platform.runningHostProcessIds();
        QList<qint64> hostTree;
        for (const qint64 host : hosts) {
            hostTree += ProcessMemory::tree(host);
        }
        round.hostProcesses = static_cast<int>(hostTree.size());
        round.selfOpenKb = ProcessMemory::residentKb(self);
        // RSS counts a shared page in full for each process that maps it, so this sum overstates a
        // tree of helpers; the PSS sum splits such pages.
        round.hostRssKb = ProcessMemory::treeResidentKb(hosts);
        round.hostPssKb = ProcessMemory::treeProportionalKb(hosts);

        BreakWindowSession::run(session.manager->forceCloseWebView());
        round.hostsGone = QTest::qWaitFor(
            [&] {
                // The platform's list covers the hosts it runs, the remembered ids cover their
                // helpers too, which may end later than the host.
                return session.platform.runningHostProcessIds().isEmpty() &&
                       std::none_of(hostTree.begin(), hostTree.end(), ProcessMemory::isRunning);
            },
            10000);
        QTest::qWait(500);
        round.selfAfterKb = ProcessMemory::residentKb(self);
        results.append(round);
    }

    std::printf("\n== bench_breakwindow: %d rounds (MB; host = movola-break-window and its web engine helpers) ==\n",
                rounds);
    std::printf("manager process before the first window: %.1f MB RSS\n", mb(beforeKb));
    std::printf("%-6s %10s %10s %12s %12s %12s %10s %12s %11s\n", "round", "load ms", "open ms", "self open",
                "host RSS", "self+host", "host PSS", "self after", "hosts gone");
    bool hostsGone = true;
    for (int r = 0; r < results.size(); ++r) {
        const Round &x = results.at(r);
        // Host RSS and process count share the 12 characters of the "host RSS" heading: 9 for the
        // figure, the slash, 2 for the count.
        std::printf("%-6d %10lld %10lld %12.1f %9.1f/%-2d %12.1f %10.1f %12.1f %11s\n", r + 1,
                    static_cast<long long>(x.loadFinishedMs), static_cast<long long>(x.openCompletedMs),
                    mb(x.selfOpenKb), mb(x.hostRssKb), x.hostProcesses, mb(x.selfOpenKb + x.hostRssKb), mb(x.hostPssKb),
                    mb(x.selfAfterKb), x.hostsGone ? "yes" : "NO");
        hostsGone = hostsGone && x.hostsGone;
    }
    // Measured after the last round, so what each round leaves behind adds up: 3 MB kept per round
    // gives 9 MB after three rounds and fails the limit of 8.
    const qint64 growthKb = results.last().selfAfterKb - beforeKb;
    std::printf("manager process after the last close: %.1f MB RSS (%+.1f MB against before the first window)\n",
                mb(results.last().selfAfterKb), mb(growthKb));
    // "Within a few megabytes": allocator caches and Qt's lazily built tables, not the web engine.
    constexpr qint64 kAllowedGrowthKb = 8 * 1024;
    // Growth of exactly 8192 kB still passes, and so does a process that shrank.
    const bool backToStart = growthKb <= kAllowedGrowthKb;
    if (!backToStart) {
        std::printf("FAIL: the manager process grew by more than %lld MB\n",
                    static_cast<long long>(kAllowedGrowthKb / 1024));
    }
    if (!hostsGone) {
        std::printf("FAIL: a host process outlived its window\n");
    }
    const bool ok = backToStart && hostsGone;
    std::fflush(stdout);
    return ok ? 0 : 1;
}

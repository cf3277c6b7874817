// What movola costs a person all day: started from its autostart entry with a stored session
// (the demo person, logged in through the program's own login against the simulator), the tray
// icon shown and the first break minutes away. Measured from outside the process (/proc, the tray
// host's X window): launch to tray icon docked, memory after a 10 s settle, CPU, context switches
// and the program's own timer events over 60 s idle, the first break from due to painted, the
// break window's processes, and movola's memory before that window and 10 s after it closed.
// Prints one table of medians over the runs with the targets beside them.
//
// Usage: bench_idle [runs]   (inside scripts/with-test-session.sh; MOVOLA_BINARY_DIR names the
// build, MOVOLA_BENCH_MOVOLA another movola executable with its movola-break-window beside it)
#include "idle_run.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <functional>

using movola::bench::IdleRun;
using movola::bench::IdleRunFigures;

namespace {

double mb(qint64 kb) {
    return static_cast<double>(kb) / 1024.0;
}

qint64 median(const QList<IdleRunFigures> &runs, const std::function<qint64(const IdleRunFigures &)> &value) {
    QList<qint64> values;
    for (const IdleRunFigures &run : runs) {
        if (const qint64 v = value(run); v >= 0) {
            values.append(v);
        }
    }
    if (values.isEmpty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

struct Row {
    const char *measure;
    QString figure;
    const char *target;
    bool met;
};

QString figureOr(qint64 value, const QString &text) {
    return value < 0 ? QStringLiteral("n/a") : text;
}

} // namespace

int main(int argc, char *argv[]) {
    // A GUI application: the X connection of the desktop probe and QTest's waits need one.
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    movola::bench::Programs programs;
    programs.movola = qEnvironmentVariable("MOVOLA_BENCH_MOVOLA", QStringLiteral(MOVOLA_EXECUTABLE));

    QList<IdleRunFigures> results;
    for (int r = 1; r <= runs; ++r) {
        std::printf("bench_idle: run %d of %d (about 3 minutes)...\n", r, runs);
        std::fflush(stdout);
        IdleRunFigures figures = IdleRun(programs).run();
        if (!figures.failure.isEmpty()) {
            std::printf("bench_idle: run %d: %s\n", r, qPrintable(figures.failure));
        }
        // Each run's own figures, so that one run's outlier shows beside the medians.
        std::printf("bench_idle: run %d: tray %lld ms, PSS %.1f MB, CPU %.1f ms, %lld switches, paint %lld ms\n", r,
                    static_cast<long long>(figures.launchToTrayMs), mb(figures.idlePssKb()),
                    static_cast<double>(figures.idleCpuUs) / 1000.0,
                    static_cast<long long>(figures.idleContextSwitches), static_cast<long long>(figures.dueToPaintMs));
        std::fflush(stdout);
        results.append(figures);
    }

    const qint64 tray = median(results, [](const auto &f) { return f.launchToTrayMs; });
    const qint64 pss = median(results, [](const auto &f) { return f.idlePssKb(); });
    const qint64 rss = median(results, [](const auto &f) { return f.idleRssKb(); });
    const qint64 selfPss =
        median(results, [](const auto &f) { return f.idleProcesses.isEmpty() ? -1 : f.idleProcesses.first().pssKb; });
    const qint64 children = median(results, [](const auto &f) { return f.idleProcesses.size() - 1; });
    const qint64 cpu = median(results, [](const auto &f) { return f.idleCpuUs; });
    const qint64 switches = median(results, [](const auto &f) { return f.idleContextSwitches; });
    const qint64 timers = median(results, [](const auto &f) { return f.idleTimerEvents; });
    const qint64 paint = median(results, [](const auto &f) { return f.dueToPaintMs; });
    const qint64 hostPss = median(results, [](const auto &f) { return f.hostTreePssKb; });
    const qint64 hosts = median(results, [](const auto &f) { return f.hostProcesses; });
    const qint64 beforeRss = median(results, [](const auto &f) { return f.beforeBreakRssKb; });
    const qint64 afterRss = median(results, [](const auto &f) { return f.afterBreakRssKb; });
    const qint64 beforePss = median(results, [](const auto &f) { return f.beforeBreakPssKb; });
    const qint64 afterPss = median(results, [](const auto &f) { return f.afterBreakPssKb; });
    const qint64 growth = median(results, [](const auto &f) {
        return f.afterBreakRssKb < 0 || f.beforeBreakRssKb < 0 ? -1
                                                               : f.afterBreakRssKb - f.beforeBreakRssKb + (1 << 30);
    });
    const qint64 left = median(results, [](const auto &f) { return f.processesLeft; });

    const QList<Row> rows = {
        {"launch -> tray icon docked", figureOr(tray, QString::number(tray) + " ms"), "<= 100 ms",
         tray >= 0 && tray <= 100},
        {"idle PSS, movola + children (10 s settle)",
         figureOr(pss, QString::asprintf("%.1f MB (RSS %.1f, %lld children)", mb(pss), mb(rss),
                                         static_cast<long long>(children))),
         "<= 21 MB", pss >= 0 && pss <= 21 * 1024},
        {"  of which movola itself", figureOr(selfPss, QString::asprintf("%.1f MB", mb(selfPss))), "", true},
        {"idle CPU over 60 s (user+system)", figureOr(cpu, QString::asprintf("%.1f ms", cpu / 1000.0)), "<= 10 ms",
         cpu >= 0 && cpu <= 10000},
        {"idle context switches over 60 s", figureOr(switches, QString::number(switches)), "<= 30",
         switches >= 0 && switches <= 30},
        {"own timer events over 60 s", figureOr(timers, QString::number(timers)), "<= 3", timers >= 0 && timers <= 3},
        {"break due -> page painted (FCP)", figureOr(paint, QString::number(paint) + " ms"), "<= 300 ms",
         paint >= 0 && paint <= 300},
        {"break window host tree PSS (open)",
         figureOr(hostPss, QString::asprintf("%.1f MB (%lld processes)", mb(hostPss), static_cast<long long>(hosts))),
         "report", true},
        {"movola before the first break window",
         figureOr(beforeRss, QString::asprintf("RSS %.1f MB, PSS %.1f MB", mb(beforeRss), mb(beforePss))), "", true},
        {"movola 10 s after it closed",
         figureOr(afterRss, QString::asprintf("RSS %.1f MB, PSS %.1f MB", mb(afterRss), mb(afterPss))), "", true},
        {"  growth (RSS)", figureOr(growth, QString::asprintf("%+.1f MB", mb(growth - (1 << 30)))), "<= +3 MB",
         growth >= 0 && growth - (1 << 30) <= 3 * 1024},
        {"processes left after the window", figureOr(left, QString::number(left)), "0", left == 0},
    };

    std::printf("\n== bench_idle: medians of %d runs ==\n", runs);
    std::printf("%-44s %-40s %-10s %s\n", "measure", "figure", "target", "met");
    for (const Row &row : rows) {
        std::printf("%-44s %-40s %-10s %s\n", row.measure, qPrintable(row.figure), row.target,
                    row.target[0] == '\0' || qstrcmp(row.target, "report") == 0 ? "" : (row.met ? "yes" : "NO"));
    }
    const IdleRunFigures &sample = results.first();
    std::printf("\nrun 1, processes after the settle:");
    for (const auto &process : sample.idleProcesses) {
        std::printf(" %s (RSS %.1f, PSS %.1f MB)", qPrintable(process.name), mb(process.rssKb), mb(process.pssKb));
    }
    std::printf("\nrun 1, timer events by receiver since the launch:\n%s\n", qPrintable(sample.idleTimerReport));
    bool ok = true;
    for (const IdleRunFigures &run : results) {
        ok = ok && run.failure.isEmpty();
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
}

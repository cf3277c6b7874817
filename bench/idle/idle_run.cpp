/*
 * Plays one full measurement: simulator, login, launch, idle period, first break, closing of its
 * window, and the figures after it. The steps depend on each other: the break time is fixed before
 * the simulator starts, the session is stored before movola starts, and the tray watch runs before
 * the launch. Figures are filled in as the run proceeds, so a run that stops early returns those
 * it has together with the reason. The waits run the event loop, which also delivers movola's
 * output and the tray events.
 */
#include "idle_run.h"

#include "demo_login.h"
#include "desktop_probe.h"
#include "platform_sim_process.h"
#include "process_activity.h"
#include "process_memory.h"
#include "window_closer.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace movola::bench {

namespace {

QString commandName(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// Keeps the order of `pids`. A process tree lists its root first, so the first figure is movola's
// own, which the results table relies on.
QList<ProcessFigure> figuresOf(const QList<qint64> &pids) {
    QList<ProcessFigure> figures;
    for (const qint64 pid : pids) {
        figures.append({commandName(pid), ProcessMemory::residentKb(pid), ProcessMemory::proportionalKb(pid)});
    }
    return figures;
}

// Asks the program for its timer report and returns it once written, or an empty text.
QString timerReport(qint64 pid, const QString &path) {
    // The old report goes first, so that a file found at this path afterwards is the answer to
    // this signal.
    QFile::remove(path);
    ::kill(static_cast<pid_t>(pid), SIGUSR1);
    if (!QTest::qWaitFor([&] { return QFile::exists(path); }, 5000)) {
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Matches at the very start of the report only: "total 42" gives 42. An empty report gives -1,
// which stands for "unknown" and not for zero events.
qint64 timerTotal(const QString &report) {
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^total (\\d+)")).match(report);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// The first break: on the first whole minute at least `lead` seconds from now, with an interval
// that puts it one interval after the start of the break window.
struct BreakPlan {
    QDateTime due;
    QStringList simulatorArguments;

    // With 150 s of lead at 10:14:40, the sum 10:17:10 is cut to 10:17 and moved on a minute, so
    // the break is due at 10:18. The interval is then 60 minutes, the window 09:18 to 10:48. A sum
    // that falls exactly on a minute also moves on by one.
    static std::optional<BreakPlan> after(int leadSeconds) {
        QDateTime due = QDateTime::currentDateTime().addSecs(leadSeconds);
        due.setTime(QTime(due.time().hour(), due.time().minute()));
        due = due.addSecs(60);
        const int minuteOfDay = due.time().hour() * 60 + due.time().minute();
        // Accepts due times from 00:02 to 23:57 of the current day.
        if (due.date() != QDate::currentDate() || minuteOfDay >= 23 * 60 + 58 || minuteOfDay < 2) {
            return std::nullopt; // the break window would cross midnight
        }
        // Shortly after midnight the interval shrinks so that the window still starts today: due
        // at 00:25 gives 25 minutes and a start at 00:00.
        const int interval = std::min(60, minuteOfDay);
        const QTime start = due.time().addSecs(-interval * 60);
        // QTime wraps at midnight: 23:40 plus 30 minutes is 00:10, which is less than 23:40, so
        // the end is held at 23:59.
        const QTime end = QTime(23, 59) < due.time().addSecs(30 * 60) || due.time().addSecs(30 * 60) < due.time()
                              ? QTime(23, 59)
                              : due.time().addSecs(30 * 60);
        return BreakPlan{due,
                         {QStringLiteral("--interval"), QString::number(interval), QStringLiteral("--window-start"),
                          start.toString(QStringLiteral("HH:mm")), QStringLiteral("--window-end"),
                          end.toString(QStringLiteral("HH:mm"))}};
    }
};

} // namespace

// An empty list gives -1, so that a run that never got this far is left out of the median instead
// of counting as 0 kB.
qint64 IdleRunFigures::idlePssKb() const {
    qint64 total = 0;
    for (const ProcessFigure &figure : idleProcesses) {
        total += figure.pssKb;
    }
    return idleProcesses.isEmpty() ? -1 : total;
}

qint64 IdleRunFigures::idleRssKb() const {
    qint64 total = 0;
    for (const ProcessFigure &figure : idleProcesses) {
        total += figure.rssKb;
    }
    return idleProcesses.isEmpty() ? -1 : total;
}

IdleRunFigures IdleRun::run() {
    IdleRunFigures figures;
    // Returns a copy of the figures with the reason set; what was measured before the failure
    // stays in it.
    const auto fail = [&figures](const QString &why) {
        figures.failure = why;
        return figures;
    };

    const std::optional<BreakPlan> plan = BreakPlan::after(kBreakLeadSeconds);
    if (!plan) {
        return fail(QStringLiteral("too close to midnight for a break window today"));
    }
    test::PlatformSimProcess sim(plan->simulatorArguments);
    if (!sim.start()) {
        return fail(sim.errorString());
    }

    QTemporaryDir sandbox;
    const QString workDir = sandbox.filePath(QStringLiteral("work"));
    const QString dataDir = sandbox.filePath(QStringLiteral("appdata"));
    const QString reportPath = sandbox.filePath(QStringLiteral("timers.txt"));
    QDir().mkpath(workDir);
    QDir().mkpath(dataDir);
    if (!sim.writeEnvFile(workDir + QStringLiteral("/.prod.env"))) {
        return fail(QStringLiteral("cannot write .prod.env"));
    }
    // Set for this process because the login runs here; movola gets the same folder through its
    // own environment below, and so finds the stored session.
    qputenv("LOCALAPPDATA", dataDir.toLocal8Bit());
    QString error;
    if (!DemoLogin::run(sim, &error)) {
        return fail(error);
    }
    DemoLogin::markCloseWarningSeen();

    TrayDockWatch tray;
    const quint64 trayWindow = DesktopProbe::trayHostWindow();
    if (trayWindow == 0 || !tray.start(trayWindow, &error)) {
        return fail(trayWindow == 0 ? QStringLiteral("no tray host on the display") : error);
    }

    QProcess movola;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LOCALAPPDATA"), dataDir);
    environment.insert(QStringLiteral("MOVOLA_TIMER_REPORT"), reportPath);
    environment.insert(QStringLiteral("MOVOLA_BREAK_WINDOW_PAINT_REPORT"), QStringLiteral("1"));
    // An inherited platform choice such as "offscreen" would keep the icon off the X display and
    // the docking would never be seen.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    movola.setProcessEnvironment(environment);
    movola.setWorkingDirectory(workDir);
    movola.setStandardErrorFile(sandbox.filePath(QStringLiteral("movola.err")));
    QByteArray output;
    // All output is kept, since the paint line may arrive in pieces or before the code below
    // starts to look for it.
    QObject::connect(&movola, &QProcess::readyReadStandardOutput, [&] { output += movola.readAllStandardOutput(); });
    // Asks movola to end and kills it after 15 s. Each return after a successful start calls this
    // first, so that no QProcess is destroyed with its program running.
    const auto stopMovola = [&movola] {
        movola.terminate();
        if (!movola.waitForFinished(15000)) {
            movola.kill();
            movola.waitForFinished();
        }
    };

    QElapsedTimer launch;
    // Started before the process is, so the cost of starting it counts as launch time. The watch
    // gets a copy that measures from the same instant.
    launch.start();
    tray.setLaunchClock(launch);
    // As the autostart entry starts it at login.
    movola.start(_programs.movola, {QStringLiteral("--autostart")});
    if (!movola.waitForStarted(10000)) {
        return fail(QStringLiteral("movola did not start: ") + movola.errorString());
    }
    const qint64 pid = movola.processId();
    if (!QTest::qWaitFor([&] { return tray.docked(); }, 30000)) {
        stopMovola();
        return fail(QStringLiteral("the tray icon never docked"));
    }
    figures.launchToTrayMs = tray.dockedAfterMs();

    QTest::qWait(kSettleMs);
    figures.idleProcesses = figuresOf(ProcessMemory::tree(pid));
    // The order keeps the cost of the reports out of the idle figures: the first report is written
    // before the activity is read, the second one only after the closing reading.
    const qint64 timersBefore = timerTotal(timerReport(pid, reportPath));
    const ProcessActivity activityBefore = ProcessActivity::of(pid);
    QTest::qWait(kIdleMs);
    const ProcessActivity idle = ProcessActivity::of(pid) - activityBefore;
    figures.idleTimerReport = timerReport(pid, reportPath);
    const qint64 timersAfter = timerTotal(figures.idleTimerReport);
    figures.idleCpuUs = idle.cpuUs;
    figures.idleContextSwitches = idle.contextSwitches;
    // The report counts from the launch, so 40 before and 42 after means 2 events while idle. If
    // either is missing, the figure is left untouched.
    if (timersBefore >= 0 && timersAfter >= 0) {
        figures.idleTimerEvents = timersAfter - timersBefore;
    }
    figures.beforeBreakRssKb = ProcessMemory::residentKb(pid);
    figures.beforeBreakPssKb = ProcessMemory::proportionalKb(pid);

    // The host prints when the page first painted, as wall-clock milliseconds.
    const QRegularExpression painted(QStringLiteral("first-contentful-paint (\\d+)"));
    // With 40 s left until the break this waits up to 100 s; a break already due still gets its
    // full minute.
    const qint64 waitMs = std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(plan->due)) + 60000;
    if (!QTest::qWaitFor([&] { return painted.match(QString::fromUtf8(output)).hasMatch(); },
                         static_cast<int>(waitMs))) {
        stopMovola();
        return fail(QStringLiteral("no break page painted within a minute of the break"));
    }
    // Both sides are milliseconds since the epoch from this machine's wall clock, so the
    // difference is the delay after the due time.
    figures.dueToPaintMs =
        painted.match(QString::fromUtf8(output)).captured(1).toLongLong() - plan->due.toMSecsSinceEpoch();

    // Settled, as the person sees it.
    QTest::qWait(3000);
    // Whatever runs below movola at this point is counted as the break window's; movola itself
    // heads the list and is taken out.
    QList<qint64> hosts = ProcessMemory::tree(pid);
    hosts.removeAll(pid);
    figures.hostProcesses = static_cast<int>(hosts.size());
    for (const qint64 host : std::as_const(hosts)) {
        // Lifts a negative starting value to 0 before adding. With no host process the figure
        // keeps that starting value.
        figures.hostTreePssKb = std::max<qint64>(0, figures.hostTreePssKb) + ProcessMemory::proportionalKb(host);
    }

    // The person closes the break window.
    for (const qint64 host : std::as_const(hosts)) {
        // Helpers without a window of their own give an empty list, so only window owners are
        // asked to close.
        for (const quint64 window : DesktopProbe::windowsOf(host)) {
            test::WindowCloser::requestClose(window);
        }
    }
    // A tree of one is movola alone. A timeout is noted as the failure but the run goes on, so the
    // figures after the close are still taken.
    if (!QTest::qWaitFor([&] { return ProcessMemory::tree(pid).size() == 1; }, 20000)) {
        figures.failure = QStringLiteral("the break window's processes outlived it by 20 s");
    }
    QTest::qWait(kAfterCloseMs);
    figures.afterBreakRssKb = ProcessMemory::residentKb(pid);
    figures.afterBreakPssKb = ProcessMemory::proportionalKb(pid);
    // The tree holds movola even when nothing is below it, hence the 1 taken off: 0 means that no
    // child is left.
    figures.processesLeft = static_cast<int>(ProcessMemory::tree(pid).size()) - 1;
    stopMovola();
    return figures;
}

} // namespace movola::bench

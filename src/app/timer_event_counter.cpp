/*
 * Counts the timer events delivered through the application, in total and by receiver class, and
 * writes the counts to a file. An event filter on the application object does the counting. A
 * report is written at the start, at each SIGUSR1 on Unix and on destruction; the signal goes
 * through a pipe, so the file is written from the event loop and not inside the handler.
 */
#include "app/timer_event_counter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSaveFile>
#include <QSocketNotifier>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace movola {

namespace {

#ifdef Q_OS_UNIX
// The write end of the pipe that carries SIGUSR1 into the event loop.
int reportSignalPipe[2] = {-1, -1};

// Runs as a signal handler, where only async-signal-safe calls are allowed; write is one, while Qt
// calls and allocation are not.
void onReportSignal(int) {
    const char byte = 1;
    // Nothing useful to do when the pipe is full: a report is pending anyway.
    [[maybe_unused]] const auto written = ::write(reportSignalPipe[1], &byte, 1);
}
#endif

} // namespace

std::unique_ptr<TimerEventCounter> TimerEventCounter::fromEnvironment() {
    const QString path = qEnvironmentVariable(kReportVariable);
    // The filter needs an existing application object, so this must be called after it is built.
    if (path.isEmpty() || !QCoreApplication::instance()) {
        return nullptr;
    }
    auto counter = std::make_unique<TimerEventCounter>(path);
    QCoreApplication::instance()->installEventFilter(counter.get());
    counter->listenForReportSignal();
    counter->writeReport();
    return counter;
}

TimerEventCounter::TimerEventCounter(QString reportPath, QObject *parent)
    : QObject(parent), _reportPath(std::move(reportPath)) {}

TimerEventCounter::~TimerEventCounter() {
    writeReport();
#ifdef Q_OS_UNIX
    if (_signalNotifier) {
        ::signal(SIGUSR1, SIG_DFL);
    }
#endif
}

bool TimerEventCounter::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Timer) {
        ++_total;
        ++_byClass[watched->metaObject()->className()];
    }
    // False lets the event go on to its receiver; true would swallow every timer in the program.
    return false;
}

QByteArray TimerEventCounter::report() const {
    QList<QPair<qint64, QByteArray>> rows;
    for (auto it = _byClass.begin(); it != _byClass.end(); ++it) {
        rows.append({it.value(), QByteArray(it.key())});
    }
    // Highest count first, equal counts by name: A 5, B 5 and C 9 come out as C, A, B.
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QByteArray text = "total " + QByteArray::number(_total) + '\n';
    for (const auto &[count, name] : rows) {
        text += QByteArray::number(count) + ' ' + name + '\n';
    }
    return text;
}

bool TimerEventCounter::writeReport() const {
    // QSaveFile replaces the target only on commit, so a reader never sees a half-written report.
    QSaveFile file(_reportPath);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(report());
    return file.commit();
}

void TimerEventCounter::listenForReportSignal() {
#ifdef Q_OS_UNIX
    // The pipe is made once per process and reused by a later counter. If that fails, no handler
    // is installed.
    if (reportSignalPipe[0] < 0 && ::pipe2(reportSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    _signalNotifier = new QSocketNotifier(reportSignalPipe[0], QSocketNotifier::Read, this);
    connect(_signalNotifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Empties the pipe so that several pending signals give one report; being non-blocking,
        // read fails once nothing is left, which ends the loop.
        while (::read(reportSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        writeReport();
    });
    struct sigaction action = {};
    action.sa_handler = onReportSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
#endif
}

} // namespace movola

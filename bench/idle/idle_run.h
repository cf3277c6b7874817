#pragma once

#include <QList>
#include <QString>

namespace movola::bench {

// Where the programs of one run are (the build's by default; a copy for a before/after pair).
struct Programs {
    QString movola;
};

struct ProcessFigure {
    QString name;
    qint64 rssKb = 0;
    qint64 pssKb = 0;
};

// The figures of one run of movola, from its launch to 10 s after its first break window closed.
// -1 where a step did not happen.
struct IdleRunFigures {
    qint64 launchToTrayMs = -1;
    QList<ProcessFigure> idleProcesses; // movola first, then every process below it
    qint64 idleCpuUs = -1;
    qint64 idleContextSwitches = -1;
    qint64 idleTimerEvents = -1;
    QString idleTimerReport; // which classes received the timer events, over the whole idle minute
    qint64 beforeBreakRssKb = -1;
    qint64 beforeBreakPssKb = -1;
    qint64 dueToPaintMs = -1;
    qint64 hostTreePssKb = -1;
    int hostProcesses = 0;
    qint64 afterBreakRssKb = -1;
    qint64 afterBreakPssKb = -1;
    int processesLeft = -1;
    QString failure;

    qint64 idlePssKb() const;
    qint64 idleRssKb() const;
};

// One run: simulator, demo login, movola started from the autostart entry, 10 s settle, 60 s idle,
// the first break, its window closed by the person, 10 s after. Runs inside the test session.
class IdleRun {
public:
    static constexpr int kSettleMs = 10000;
    static constexpr int kIdleMs = 60000;
    static constexpr int kAfterCloseMs = 10000;
    // The first break falls on the first whole minute at least this far after the launch: far
    // enough that the break window's browser, started shortly before the break, starts after the
    // idle minute.
    static constexpr int kBreakLeadSeconds = 100;

    explicit IdleRun(Programs programs) : _programs(std::move(programs)) {}
    IdleRunFigures run();

private:
    Programs _programs;
};

} // namespace movola::bench

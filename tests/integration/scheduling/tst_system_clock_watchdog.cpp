#include "core/platform/clock.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using movola::Clock;
using movola::SystemClock;

// The real clock's watchdog, which re-arms the break timer after a suspend or a change of the
// system time: while nothing jumps it must stay silent, or the scheduler would re-arm for nothing.
class TstSystemClockWatchdog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportsNoJumpWhileTimeRunsNormally() {
        SystemClock clock;
        QSignalSpy jumps(&clock, &Clock::wallClockJumped);
        QTest::qWait(2500);
        QCOMPARE(jumps.count(), 0);
        // Listening again after everyone left starts the watchdog afresh.
        clock.disconnect();
        QSignalSpy again(&clock, &Clock::wallClockJumped);
        QTest::qWait(1200);
        QCOMPARE(again.count(), 0);
    }
};

std::unique_ptr<QObject> makeTstSystemClockWatchdog() {
    return std::make_unique<TstSystemClockWatchdog>();
}

#include "tst_system_clock_watchdog.moc"

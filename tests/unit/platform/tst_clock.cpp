/*
 * Drives TestClock by hand to check timers, wall-clock jumps and awaited sleeps without waiting in
 * real time. The clock keeps two times: advance moves both the wall clock and the monotonic count
 * and fires what falls due on the way, while jumpWallClock moves the wall clock alone. Slots
 * record what happened and when in lists or counters, then compare them with exact expected
 * values.
 */
#include "test_clock.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;
using movola::test::TestClock;

namespace {

// What the coroutine saw when its sleep ended. The starting values cannot come from a real answer,
// so a sleep that never ends shows up as an empty answer and -1; ends counts resumptions, to catch
// a second one.
struct OwnedSleepOutcome {
    std::optional<bool> answer;
    qint64 answeredAtMs = -1;
    int timersLeftAtAnswer = -1;
    int ends = 0;
};

// Parameters, not captures: the coroutine outlives the call that starts it.
QCoro::Task<> sleepOwnedBy(TestClock &clock, QObject *owner, OwnedSleepOutcome &outcome) {
    const bool slept = co_await clock.sleepFor(300ms, owner);
    outcome.answer = slept;
    outcome.answeredAtMs = clock.monotonicMs();
    // Read here, at the moment of resumption, because a count taken after the test's loop would
    // not show whether the timer was already gone when the answer came.
    outcome.timersLeftAtAnswer = clock.activeTimerCount();
    ++outcome.ends;
}

} // namespace

class TstClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timersFireInDueOrderAndMoveTheWallClock() {
        TestClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
        auto late = clock.createTimer();
        auto early = clock.createTimer();
        auto periodic = clock.createTimer();
        late->setSingleShot(true);
        early->setSingleShot(true);
        QStringList fired;
        connect(late.get(), &movola::Timer::timeout, this,
                [&] { fired << "late@" + clock.now().toString("HH:mm:ss"); });
        connect(early.get(), &movola::Timer::timeout, this,
                [&] { fired << "early@" + clock.now().toString("HH:mm:ss"); });
        connect(periodic.get(), &movola::Timer::timeout, this,
                [&] { fired << "tick@" + clock.now().toString("HH:mm:ss"); });
        // Started out of due order on purpose. Within the 150 s the due moments are 30, 60, 90 and
        // 120 s, so the periodic timer fires twice, its third tick at 180 s lies beyond the end,
        // and the last 30 s only move the clock to 09:02:30.
        late->start(90s);
        early->start(30s);
        periodic->start(60s);
        clock.advance(150s);
        QCOMPARE(fired, (QStringList{"early@09:00:30", "tick@09:01:00", "late@09:01:30", "tick@09:02:00"}));
        QCOMPARE(clock.now().time(), QTime(9, 2, 30));
        QCOMPARE(clock.monotonicMs(), 150000);
        QVERIFY(!late->isActive());
        QVERIFY(periodic->isActive());
    }

    void wallClockJumpLeavesMonotonicTimeAndTimers() {
        TestClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
        auto timer = clock.createTimer();
        timer->setSingleShot(true);
        int fired = 0;
        connect(timer.get(), &movola::Timer::timeout, this, [&] { ++fired; });
        timer->start(10min);
        clock.jumpWallClock(2h);
        QCOMPARE(clock.now().time(), QTime(11, 0));
        QCOMPARE(clock.monotonicMs(), 0);
        // A timer started with a duration counts monotonic time, so the two-hour jump leaves its
        // full 10 min, 600000 ms, still to run.
        QCOMPARE(clock.msUntilNextTimer(), 600000);
        QCOMPARE(fired, 0);
    }

    // A wall-clock timer waits for its instant whichever way the wall clock gets there: set back,
    // it waits longer; a resume past the instant fires it once, after the jump has been reported.
    void wallClockTimerFollowsJumpsAndFiresOnce() {
        TestClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
        auto timer = clock.createTimer();
        QStringList events;
        connect(timer.get(), &movola::Timer::timeout, this,
                [&] { events << "fired@" + clock.now().toString("HH:mm"); });
        connect(&clock, &movola::Clock::wallClockJumped, this,
                [&](qint64 delta) { events << QStringLiteral("jump %1 min").arg(delta / 60000); });
        timer->startAt(QDateTime(QDate(2026, 3, 2), QTime(9, 30)));

        // Back from 09:00 to 08:00, so the 09:30 instant is now 90 min away instead of 30.
        // Advancing 60 min reaches 09:00 again, still too early, and the next jump lands on 11:00,
        // past the instant.
        clock.jumpWallClock(-60min);
        QCOMPARE(clock.msUntilNextTimer(), 90 * 60000);
        clock.advance(60min);
        QCOMPARE(clock.now().time(), QTime(9, 0));
        clock.jumpWallClock(2h);
        QCOMPARE(events, (QStringList{"jump -60 min", "jump 120 min"}));
        // The jump only reports itself; the overdue timer fires on the next advance, even one of
        // zero length. The 3 h after it would reveal a repeat.
        clock.advance(0ms);
        clock.advance(3h);
        QCOMPARE(events, (QStringList{"jump -60 min", "jump 120 min", "fired@11:00"}));
        QVERIFY(!timer->isActive());
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void sleepForAndZeroTimers() {
        TestClock clock;
        bool done = false;
        // Parameters, not captures: the lambda object is gone once the coroutine first suspends.
        auto task = [](TestClock &c, bool &d) -> QCoro::Task<> {
            co_await c.sleepFor(300ms);
            d = true;
        }(clock, done);
        clock.advance(299ms);
        QVERIFY(!done);
        clock.advance(1ms);
        QVERIFY(done);

        int zeroFired = 0;
        clock.singleShot(0ms, this, [&] { ++zeroFired; });
        // The clock is not advanced for the zero timer; this macro runs the event loop while it
        // waits, which gives the timer its chance to fire.
        QTRY_COMPARE(zeroFired, 1);
    }

    // A 300 ms wait that belongs to an owner: it answers true when the time has passed, false at
    // once when the owner goes first, taking its timer with it; either way it answers once.
    void sleepOwnedByAnObjectEndsWithIt_data() {
        QTest::addColumn<bool>("withOwner");
        QTest::addColumn<int>("ownerGoesAtMs"); // -1: the owner stays
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("answeredAtMs");

        QTest::newRow("time passes") << true << -1 << true << 300;
        QTest::newRow("owner goes first") << true << 120 << false << 120;
        QTest::newRow("owner goes at the start") << true << 0 << false << 0;
        QTest::newRow("owner goes after the wait") << true << 450 << true << 300;
        // A null owner counts as one already gone: the answer is false at 0 ms, with no wait.
        QTest::newRow("no owner") << false << -1 << false << 0;
    }

    void sleepOwnedByAnObjectEndsWithIt() {
        QFETCH(bool, withOwner);
        QFETCH(int, ownerGoesAtMs);
        QFETCH(bool, answer);
        QFETCH(int, answeredAtMs);
        TestClock clock;
        auto owner = withOwner ? std::make_unique<QObject>() : nullptr;
        OwnedSleepOutcome outcome;
        auto task = sleepOwnedBy(clock, owner.get(), outcome);
        // Steps of 10 ms, so the owner times in the table must be multiples of 10 to be hit; -1
        // never matches. The clock moves before the owner goes, so a row with 120 answers at 120.
        // Running to 600, twice the wait, leaves room for a wrong second answer to be counted.
        for (int at = 0; at <= 600; at += 10) {
            if (at > 0) {
                clock.advance(10ms);
            }
            if (at == ownerGoesAtMs) {
                owner.reset();
            }
        }
        QCOMPARE(outcome.answer, std::optional<bool>(answer));
        QCOMPARE(outcome.answeredAtMs, answeredAtMs);
        QCOMPARE(outcome.timersLeftAtAnswer, 0);
        QCOMPARE(outcome.ends, 1);
        QVERIFY(task.isReady());
    }
};

QTEST_GUILESS_MAIN(TstClock)
#include "tst_clock.moc"

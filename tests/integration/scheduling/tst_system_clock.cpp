// The real clock: wall-clock timers on the kernel's real-time timer (timerfd) and on the coarse
// check of systems without one, the report of a change of the system time, the zone file, and the
// scheduler over a real database on that clock. A change of the system time is made through the
// clock's own seam (ShiftedSystemClock); the machine's time never moves.
#include "scheduling_test_support.h"

#include "console_capture.h"
#include "shifted_system_clock.h"

#include "core/platform/clock.h"
#include "core/scheduling/break_agenda_service.h"
#include "core/scheduling/break_scheduler.h"
#include "core/storage/app_database.h"
#include "core/storage/scheduled_break_dao.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;
using movola::AppDatabase;
using movola::BreakAgendaService;
using movola::BreakScheduler;
using movola::Clock;
using movola::ScheduledBreakDao;
using movola::ScheduledBreaksCompanion;
using movola::SystemClock;
using movola::Timer;
using movola::test::ConsoleCapture;
using movola::test::settle;
using movola::test::ShiftedSystemClock;
using movola::test::ZoneGuard;

namespace {

// Generous: the machine is shared with other builds.
constexpr int kWaitMs = 20000;

SystemClock::Options options(bool coarse) {
    SystemClock::Options o;
    o.coarseWallClockTimers = coarse;
    return o;
}

void addCases() {
    QTest::addColumn<bool>("coarse");
    QTest::newRow("timerfd") << false;
    QTest::newRow("coarse check") << true;
}

// A wall-clock timer and what it did: the wall time of each firing.
struct Watched {
    std::unique_ptr<Timer> timer;
    QList<QDateTime> fired;

    Watched(Clock &clock) : timer(clock.createTimer()) {
        QObject::connect(timer.get(), &Timer::timeout, timer.get(), [this, &clock] { fired << clock.now(); });
    }
};

// The scheduler and the agenda service over a real database file, on the given clock; the
// callback records each break's id and marks it executed, as the break presentation does.
struct SchedulingOn {
    QTemporaryDir dir;
    Clock &clock;
    AppDatabase database;
    BreakAgendaService agenda;
    ScheduledBreakDao dao;
    QList<qint64> fired;
    BreakScheduler scheduler;

    explicit SchedulingOn(Clock &c)
        : clock(c), database(dir.filePath("db.sqlite")), agenda(database, c), dao(database, c),
          scheduler(agenda, c, [this](qint64 id, QDateTime, std::optional<QString>) -> QCoro::Task<> {
              fired << id;
              co_await agenda.markBreakExecuted(id);
          }) {}

    void store(const QList<QDateTime> &instants) {
        QList<ScheduledBreaksCompanion> rows;
        for (const QDateTime &at : instants) {
            rows << ScheduledBreaksCompanion::insert(at, std::nullopt, QStringLiteral("department"));
        }
        QVERIFY(!settle(dao.insertMultipleBreaks(rows))->failure);
    }
    qint64 idAt(const QDateTime &at) {
        // Held here: a range over a member of the temporary would outlive the temporary.
        const auto all = settle(agenda.getAllBreaks());
        if (!all->result) {
            return -1;
        }
        for (const auto &row : *all->result) {
            if (row.scheduledAt == at) {
                return row.id;
            }
        }
        return -1;
    }
};

// Whole seconds, as the agenda stores instants.
QDateTime secondsFromNow(Clock &clock, qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(clock.now().toSecsSinceEpoch() + seconds);
}

} // namespace

class TstSystemClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An instant that passed while the machine slept: the kernel expires the timer on resume.
    void pastInstantFiresAtOnceAndOnce_data() { addCases(); }
    void pastInstantFiresAtOnceAndOnce() {
        QFETCH(bool, coarse);
        SystemClock clock(options(coarse));
        Watched w(clock);
        w.timer->startAt(clock.now().addSecs(-90));
        QVERIFY(w.timer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(w.fired.size(), 1, kWaitMs);
        QVERIFY(!w.timer->isActive());

        // A second timer on its own instant, armed after the first has fired, fires no earlier
        // than its instant; by then the first would have fired again if it could.
        Watched later(clock);
        const QDateTime due = clock.now().addMSecs(1200);
        later.timer->startAt(due);
        QTRY_COMPARE_WITH_TIMEOUT(later.fired.size(), 1, kWaitMs);
        QVERIFY(later.fired.first() >= due);
        QCOMPARE(w.fired.size(), 1);
    }

    // The system time set forward beyond the instant: the jump is reported and the timer fires at
    // once. Set back: reported, and the timer waits for its instant again.
    void systemTimeChangeReArmsTheTimer_data() { addCases(); }
    void systemTimeChangeReArmsTheTimer() {
        QFETCH(bool, coarse);
        ShiftedSystemClock clock(options(coarse));
        QSignalSpy jumps(&clock, &Clock::wallClockJumped);
        Watched w(clock);
        const QDateTime due = clock.now().addSecs(3600);
        w.timer->startAt(due);

        clock.moveWallClock(-2h);
        QCOMPARE(jumps.size(), 1);
        QVERIFY(qAbs(jumps.at(0).at(0).toLongLong() + 7200000) < 1000);
        QVERIFY(w.timer->isActive());

        clock.moveWallClock(3h + 2s);
        QCOMPARE(jumps.size(), 2);
        QVERIFY(qAbs(jumps.at(1).at(0).toLongLong() - 10802000) < 1000);
        QTRY_COMPARE_WITH_TIMEOUT(w.fired.size(), 1, kWaitMs);
        QVERIFY(w.fired.first() >= due);
        QVERIFY(!w.timer->isActive());

        // A move within the tolerance is no jump.
        clock.moveWallClock(100ms);
        QCOMPARE(jumps.size(), 2);
    }

    // Time synchronisation that steps the system time by fractions of a millisecond many times a
    // second: after one such step the timers are no longer told of changes for a quiet period, and
    // still fire at their instant; a change made meanwhile is reported by the first timer event
    // after the period; a step beyond the tolerance is reported at once and starts no quiet period.
    void smallStepOfTheSystemTimeStartsAQuietPeriod() {
        SystemClock::Options o;
        o.smallStepQuietPeriod = 300ms;
        ShiftedSystemClock clock(o);
        QSignalSpy jumps(&clock, &Clock::wallClockJumped);
        Watched w(clock);
        const QDateTime due = clock.now().addMSecs(1500);
        w.timer->startAt(due);
        QVERIFY(clock.notifiesSystemTimeChanges());

        clock.moveWallClock(1ms);
        QVERIFY(!clock.notifiesSystemTimeChanges());
        QCOMPARE(jumps.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(w.fired.size(), 1, kWaitMs);
        QVERIFY(w.fired.first() >= due);
        // That timer's event came after the period and ended it.
        QVERIFY(clock.notifiesSystemTimeChanges());

        clock.moveWallClock(1ms);
        QVERIFY(!clock.notifiesSystemTimeChanges());
        clock.moveWallClockUnreported(10min);
        QCOMPARE(jumps.size(), 0);
        Watched tick(clock);
        tick.timer->setSingleShot(true);
        tick.timer->start(400ms);
        QTRY_COMPARE_WITH_TIMEOUT(tick.fired.size(), 1, kWaitMs);
        QCOMPARE(jumps.size(), 1);
        QVERIFY(qAbs(jumps.at(0).at(0).toLongLong() - 600000) < 1000);
        QVERIFY(clock.notifiesSystemTimeChanges());

        w.timer->startAt(clock.now().addSecs(3600));
        clock.moveWallClock(-5min);
        QCOMPARE(jumps.size(), 2);
        QVERIFY(clock.notifiesSystemTimeChanges());
    }

    // The zone file replaced (as a change of the system's zone does) while the process's zone has
    // become another: reported once, and local times read in the new zone.
    void zoneFileChangeIsReported() {
        ZoneGuard guard("America/Bogota");
        QTemporaryDir dir;
        const QString zoneFile = dir.filePath("localtime");
        QVERIFY(QFile(zoneFile).open(QIODevice::WriteOnly));
        SystemClock::Options o;
        o.zoneFile = zoneFile;
        SystemClock clock(o);
        QSignalSpy changes(&clock, &Clock::timeZoneChanged);

        auto replaceZoneFile = [&](const QString &name) {
            QFile next(dir.filePath(name));
            QVERIFY(next.open(QIODevice::WriteOnly));
            next.close();
            QFile::remove(zoneFile);
            QVERIFY(QFile::rename(next.fileName(), zoneFile));
        };
        qputenv("TZ", "Europe/Madrid");
        replaceZoneFile("madrid");
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, kWaitMs);
        QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Madrid"));
        QCOMPARE(clock.now().offsetFromUtc(), QTimeZone("Europe/Madrid").offsetFromUtc(clock.now()));
        QCOMPARE(changes.size(), 1);
    }

    // The scheduler on the real clock: the break timer is the real wall-clock timer, and cancelling
    // it (as every fired break and every stop does) must not hang the program.
    void schedulerFiresABreakOnTheSystemClock() {
        SystemClock clock;
        SchedulingOn s(clock);
        const QDateTime due = secondsFromNow(clock, 2);
        s.store({due, secondsFromNow(clock, 3600)});
        s.scheduler.start();
        QTRY_COMPARE_WITH_TIMEOUT(s.fired, (QList<qint64>{s.idAt(due)}), kWaitMs);
        QVERIFY(clock.now() >= due);
        s.scheduler.stop();
        s.scheduler.start();
        s.scheduler.stop();
        QCOMPARE(s.fired.size(), 1);
    }

    // Moved forward, the real clock hands over the overdue break at once; moved back, it fires
    // nothing; forward again, the next break, and never one twice.
    void schedulerFollowsTheSystemTime() {
        ShiftedSystemClock clock;
        SchedulingOn s(clock);
        const QDateTime first = secondsFromNow(clock, 3600);
        const QDateTime second = secondsFromNow(clock, 7200);
        s.store({first, second});
        ConsoleCapture console;
        s.scheduler.start();
        QTRY_VERIFY_WITH_TIMEOUT(console.contains("✅ [BreakScheduler] Timer programado exitosamente"), kWaitMs);

        clock.moveWallClock(90min);
        QTRY_COMPARE_WITH_TIMEOUT(s.fired, (QList<qint64>{s.idAt(first)}), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(console.count("✅ [BreakScheduler] Timer programado exitosamente"), 2, kWaitMs);

        clock.moveWallClock(-90min);
        QVERIFY(console.contains("⏱️ [BreakScheduler] Salto del reloj de -"));
        clock.moveWallClock(2h + 2s);
        QTRY_COMPARE_WITH_TIMEOUT(s.fired, (QList<qint64>{s.idAt(first), s.idAt(second)}), kWaitMs);
        s.scheduler.stop();
    }
};

std::unique_ptr<QObject> makeTstSystemClock() {
    return std::make_unique<TstSystemClock>();
}

#include "tst_system_clock.moc"

// The break window's browser started shortly before each break and taken by its window, and ended
// when no break follows it: over the in-memory window platform, in virtual time.
#include "break_world.h"

#include "core/breaksystem/break_modal_service.h"
#include "core/breaksystem/break_window_warmup.h"

#include <QTest>

using namespace movola;
using namespace movola::test;
using namespace std::chrono_literals;

namespace {

QDateTime monday(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute, second));
}

} // namespace

class TstBreakWarmup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Started 20 s before the 10:00 break, not earlier, with the window's own settings, and taken
    // by the break's window; the next break is warmed the same way.
    void warmedAheadAndTakenByTheWindow() {
        BreakWorld w(monday(9, 30));
        w.seedSession();
        w.createHolders();
        w.run(500ms, 50ms);
        QVERIFY(w.breakSystem->state().isInitialized);

        w.runUntil(QTime(9, 59, 39));
        QVERIFY(w.platform.preparations.isEmpty());
        w.run(2s);
        QCOMPARE(w.platform.preparations.size(), 1);
        QVERIFY(w.platform.hasPreparedBrowser);
        QCOMPARE(w.platform.preparations.first().userDataFolder, w.webview->webViewUserDataFolderPath());
        QCOMPARE(w.platform.creations, 0);
        // The sound, on by default, is loaded alongside.
        QCOMPARE(w.audioLog->prepared, QStringList{QStringLiteral("sounds/workout_sound.mp3")});

        w.runUntil(QTime(10, 0, 10));
        QCOMPARE(w.platform.creations, 1);
        QCOMPARE(w.platform.windowsOnPreparedBrowser, 1);
        QCOMPARE(w.platform.releases, 0);
        QCOMPARE(w.platform.preparations.first().title, w.window()->settings.title);

        // The window closes; the 10:30 break is warmed at 10:29:40.
        w.window()->close();
        w.runUntil(QTime(10, 29, 39));
        QCOMPARE(w.platform.preparations.size(), 1);
        w.run(2s);
        QCOMPARE(w.platform.preparations.size(), 2);
        w.runUntil(QTime(10, 30, 10));
        QCOMPARE(w.platform.windowsOnPreparedBrowser, 2);
        QCOMPARE(w.platform.releases, 0);
    }

    // Whatever takes the coming break away inside the 20 s ends the prepared browser, and nothing
    // opens on it.
    void endedWhenTheBreakGoesAway_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("logout") << QStringLiteral("logout");
        QTest::newRow("break system stopped") << QStringLiteral("stop");
        QTest::newRow("break moved later") << QStringLiteral("moved");
    }
    void endedWhenTheBreakGoesAway() {
        QFETCH(QString, how);
        BreakWorld w(monday(9, 30));
        w.seedSession();
        w.createHolders();
        w.run(500ms, 50ms);
        w.runUntil(QTime(9, 59, 45));
        QVERIFY(w.platform.hasPreparedBrowser);

        if (how == QLatin1String("logout")) {
            QCoro::waitFor(w.appScheduler->logout());
        } else if (how == QLatin1String("stop")) {
            w.modal->stop();
        } else {
            // The agenda starts afresh with a break every 45 minutes from 08:00: the next one is
            // 10:15, no longer 10:00.
            DepartmentPreferences sparser(BreakWorld::preferences().reminderStartDate(),
                                          BreakWorld::preferences().reminderEndDate(), 45,
                                          BreakWorld::preferences().dayPreferences());
            QCoro::waitFor(w.modal->start(sparser));
        }
        w.run(1s, 50ms);
        QVERIFY(!w.platform.hasPreparedBrowser);
        QCOMPARE(w.platform.releases, 1);
        QCOMPARE(w.audioLog->releasedPrepared, 1);
        QVERIFY(!w.modal->warmup()->isWarm());

        w.runUntil(QTime(10, 0, 30));
        QCOMPARE(w.platform.windowsOnPreparedBrowser, 0);
        QCOMPARE(w.platform.creations, 0);
        if (how == QLatin1String("moved")) {
            // Warmed again for the break that moved, when its turn comes.
            w.runUntil(QTime(10, 15, 10));
            QCOMPARE(w.platform.preparations.size(), 2);
            QCOMPARE(w.platform.windowsOnPreparedBrowser, 1);
        }
    }

    // With the sound off nothing of it is loaded ahead; the browser is prepared as ever.
    void soundOffIsNotPrepared() {
        BreakWorld w(monday(9, 30));
        w.seedSession();
        w.createHolders();
        QCoro::waitFor(w.soundSettings->setEnabled(false));
        QVERIFY(!QCoro::waitFor(w.soundSettings->isEnabled()));
        w.run(500ms, 50ms);
        w.runUntil(QTime(10, 0, 10));
        QCOMPARE(w.platform.windowsOnPreparedBrowser, 1);
        QVERIFY(w.audioLog->prepared.isEmpty());
        QCOMPARE(w.audioLog->calls.count(QStringLiteral("play:sounds/workout_sound.mp3")), 0);
    }

    // A break closer than the lead time (the program starts at 09:59:50) is warmed at once.
    void breakCloserThanTheLeadIsWarmedAtOnce() {
        BreakWorld w(monday(9, 59, 50));
        w.seedSession();
        w.createHolders();
        w.run(500ms, 50ms);
        QVERIFY(w.breakSystem->state().isInitialized);
        QCOMPARE(w.platform.preparations.size(), 1);
        w.runUntil(QTime(10, 0, 10));
        QCOMPARE(w.platform.windowsOnPreparedBrowser, 1);
    }
};

std::unique_ptr<QObject> makeTstBreakWarmup() {
    return std::make_unique<TstBreakWarmup>();
}

#include "tst_break_warmup.moc"

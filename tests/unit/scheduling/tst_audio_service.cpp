/*
 * Runs AudioService against a recording fake player and a hand-driven clock, and
 * BreakSoundSettingsService against an in-memory store. An audio case creates a log, passes it to
 * the player factory, and afterwards reads back both the calls in that log and the console lines.
 * The log is held by shared_ptr because the service obtains its player through the factory, which
 * leaves the test no direct handle on the player. Faults are set up on the log, or in a
 * replacement factory, before the first playBreakSound().
 */
#include "test_registry.h"

#include "console_capture.h"
#include "fake_audio_player.h"
#include "memory_preferences_store.h"
#include "test_clock.h"

#include "core/scheduling/audio_service.h"
#include "core/scheduling/break_sound_settings_service.h"

#include <QCoro/QCoroTask>
#include <QtTest>

using movola::AudioService;
using movola::BreakSoundSettingsService;
using movola::test::ConsoleCapture;
using movola::test::FakeAudioLog;
using movola::test::FakeAudioPlayer;
using movola::test::MemoryPreferencesStore;
using movola::test::TestClock;
using namespace std::chrono_literals;

namespace {
// The log entry for one play call; the tests on failed and delayed sound use the same path without
// the "play:" prefix.
const QString kPlay = QStringLiteral("play:sounds/workout_sound.mp3");
}

class TstAudioService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void playerIsCreatedOnFirstPlayAndEachBreakRestartsTheSound() {
        TestClock clock;
        auto log = std::make_shared<FakeAudioLog>();
        AudioService audio(clock, FakeAudioPlayer::factory(log));
        // Read before the first play: constructing the service alone must not open an audio
        // device.
        QCOMPARE(log->playersCreated, 0);

        ConsoleCapture console;
        QCoro::waitFor(audio.playBreakSound());
        QCoro::waitFor(audio.playBreakSound());

        QCOMPARE(log->playersCreated, 1);
        // The first two entries are the one-time preparation, and each play then adds stop, volume
        // and play: 2 + 3 + 3 = 8. A second preparation would show up as extra entries.
        QCOMPARE(log->calls,
                 (QStringList{"releaseMode:stop", "volume:1", "stop", "volume:1", kPlay, "stop", "volume:1", kPlay}));
        QCOMPARE(console.lines(), (QStringList{
                                      "🔊 [AudioService] playBreakSound:start origin=break_triggered",
                                      "🔊 [AudioService] Inicializado correctamente",
                                      "🔊 [AudioService] Sonido de pausa reproducido",
                                      "🔊 [AudioService] playBreakSound:start origin=break_triggered",
                                      "🔊 [AudioService] Sonido de pausa reproducido",
                                  }));
    }

    void failedPreparationIsRetriedAtTheNextBreak() {
        TestClock clock;
        auto log = std::make_shared<FakeAudioLog>();
        log->failPreparations = 1;
        AudioService audio(clock, FakeAudioPlayer::factory(log));
        ConsoleCapture console;

        QCoro::waitFor(audio.playBreakSound());
        QVERIFY(!audio.initialized());
        QVERIFY(console.contains("⚠️ [AudioService] Error inicializando: no audio output device"));

        QCoro::waitFor(audio.playBreakSound());
        QVERIFY(audio.initialized());
        QCOMPARE(console.count("🔊 [AudioService] Inicializado correctamente"), 1);
        // The retry prepares the player that already exists instead of asking the factory for
        // another.
        QCOMPARE(log->playersCreated, 1);
    }

    // QtTest calls this first, then runs playbackFailuresOnlyWarn() once for each row.
    void playbackFailuresOnlyWarn_data() {
        QTest::addColumn<bool>("noPlayer");
        QTest::addColumn<QString>("warning");
        QTest::newRow("file or codec")
            << false << "⚠️ [AudioService] Error reproduciendo sonido: cannot play sounds/workout_sound.mp3";
        QTest::newRow("no audio stack")
            << true << "⚠️ [AudioService] Error reproduciendo sonido: no audio player available";
    }
    void playbackFailuresOnlyWarn() {
        QFETCH(bool, noPlayer);
        QFETCH(QString, warning);
        TestClock clock;
        auto log = std::make_shared<FakeAudioLog>();
        // Matters for the "file or codec" row only; with noPlayer the factory throws, so there is
        // no fake to fail.
        log->failPlays = 1;
        movola::AudioPlayerFactory factory = FakeAudioPlayer::factory(log);
        if (noPlayer) {
            factory = []() -> std::unique_ptr<movola::AudioPlayer> {
                throw movola::PlatformError(QStringLiteral("media back-end missing"));
            };
        }
        AudioService audio(clock, factory);
        ConsoleCapture console;

        // waitFor() rethrows what leaves the coroutine, so a playback error that escaped would
        // fail the test here.
        QCoro::waitFor(audio.playBreakSound());

        QVERIFY2(console.contains(warning), qPrintable(console.lines().join('\n')));
        QVERIFY(!console.contains("Sonido de pausa reproducido"));
        if (noPlayer) {
            // This row logs two warnings: one for the preparation that threw, one for the play
            // that found no player.
            QVERIFY(console.contains("⚠️ [AudioService] Error inicializando: media back-end missing"));
        } else {
            // The next break plays normally.
            QCoro::waitFor(audio.playBreakSound());
            QCOMPARE(log->playing, QStringLiteral("sounds/workout_sound.mp3"));
        }
    }

    // A device that never starts holds the break back for kStartWait at most; a start that comes
    // later still plays and is reported then.
    void soundThatDoesNotStartHoldsTheBreakBackBriefly() {
        TestClock clock;
        auto log = std::make_shared<FakeAudioLog>();
        // The fake's start stays pending until the test completes this signal.
        log->startGate = movola::OneShotSignal::create();
        AudioService audio(clock, FakeAudioPlayer::factory(log));
        ConsoleCapture console;
        bool done = false;
        // The references are parameters, not captures, because the closure is a temporary that is
        // gone after this statement while the coroutine is still suspended; captures would dangle.
        // The coroutine runs at once up to its first suspension, and the dropped task does not
        // cancel it.
        [](AudioService &a, bool &done) -> QCoro::Task<> {
            co_await a.playBreakSound();
            done = true;
        }(audio, done);
        QCoreApplication::processEvents();
        // Stopping 1 ms short and then adding that millisecond pins the limit to exactly
        // kStartWait.
        clock.advance(AudioService::kStartWait - 1ms);
        QCoreApplication::processEvents();
        QVERIFY(!done);
        clock.advance(1ms);
        QTRY_VERIFY(done);
        QVERIFY(console.contains("ℹ️ [AudioService] El sonido aún no inicia; la pausa continúa sin esperarlo"));
        QVERIFY(!console.contains("Sonido de pausa reproducido"));

        log->startGate->complete();
        QTRY_VERIFY(console.contains("🔊 [AudioService] Sonido de pausa reproducido"));
        QCOMPARE(log->playing, QStringLiteral("sounds/workout_sound.mp3"));
    }

    void soundIsOnForAFreshInstallAndToggleTwiceRestoresIt() {
        MemoryPreferencesStore store;
        BreakSoundSettingsService settings(store);
        QCOMPARE(QCoro::waitFor(settings.isEnabled()), true);
        QCOMPARE(QCoro::waitFor(settings.toggle()), false);
        QCOMPARE(QCoro::waitFor(settings.toggle()), true);
        // Toggling back stores an explicit true; had it removed the key, the store would return an
        // empty optional.
        QCOMPARE(store.getBool(BreakSoundSettingsService::kKey), std::optional<bool>(true));
    }
};

// Runs during static initialization, before main(), and stores only a factory; the test object is
// made when its turn comes. The registry map is a function-local static, so it exists whichever
// test file is initialized first.
MOVOLA_SCHEDULING_TEST(TstAudioService)
#include "tst_audio_service.moc"

#include "console_capture.h"

#include "core/platform/clock.h"
#include "core/platform/platform_error.h"
#include "sound/qt_audio_player.h"
#include "core/scheduling/audio_service.h"

#include <QFile>
#include <QtTest>

#include "scheduling_test_support.h"

using movola::AudioService;
using movola::PlatformError;
using movola::QtAudioPlayer;
using movola::SystemClock;
using movola::test::ConsoleCapture;
using movola::test::settle;

// The real media back-end. Test sessions have no audio device; the back-end then plays into a
// null output, so the sound starts there too. A back-end that cannot play the shipped file (a
// missing plugin, a broken resource) fails these tests.
class TstQtAudioPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void breakSoundIsShippedAsASmallMp3() {
        QFile sound(QStringLiteral(":/assets/sounds/workout_sound.mp3"));
        QVERIFY(sound.open(QIODevice::ReadOnly));
        const QByteArray data = sound.readAll();
        QVERIFY2(data.size() > 1024 && data.size() < 16 * 1024, qPrintable(QString::number(data.size())));
        // An ID3 tag or an MPEG audio frame header.
        QVERIFY(data.startsWith("ID3") || (uchar(data[0]) == 0xFF && (uchar(data[1]) & 0xE0) == 0xE0));
    }

    // The shipped sound through the player itself; the second play restarts the first.
    void shippedSoundStarts() {
        SystemClock clock;
        QtAudioPlayer player(clock);
        player.setReleaseMode(movola::AudioPlayer::ReleaseMode::Stop);
        player.setVolume(1.0);
        for (int i = 0; i < 2; ++i) {
            player.stop();
            auto run = movola::test::launch(player.playAsset(QString::fromLatin1(AudioService::kBreakSoundAsset)));
            QTRY_VERIFY_WITH_TIMEOUT(run->done, 10000);
            QVERIFY2(!run->failure, qPrintable(run->failureText()));
        }
    }

    // The back-end is held only while a sound plays: released at the sound's end, and the next
    // break builds it again and plays (a second break after a release must not be silent).
    void backendIsReleasedAfterTheSoundAndBuiltAgain() {
        SystemClock clock;
        QtAudioPlayer player(clock);
        player.setReleaseMode(movola::AudioPlayer::ReleaseMode::Stop);
        QVERIFY(!player.backendLoaded());
        for (int i = 0; i < 2; ++i) {
            player.setVolume(1.0);
            auto run = movola::test::launch(player.playAsset(QString::fromLatin1(AudioService::kBreakSoundAsset)));
            QTRY_VERIFY_WITH_TIMEOUT(run->done, 10000);
            QVERIFY2(!run->failure, qPrintable(run->failureText()));
            QVERIFY(player.backendLoaded());
            QTRY_VERIFY_WITH_TIMEOUT(!player.backendLoaded(), 20000);
        }
        // stop() releases a sound that is still playing.
        auto run = movola::test::launch(player.playAsset(QString::fromLatin1(AudioService::kBreakSoundAsset)));
        QTRY_VERIFY_WITH_TIMEOUT(run->done, 10000);
        QVERIFY2(!run->failure, qPrintable(run->failureText()));
        player.stop();
        QVERIFY(!player.backendLoaded());
    }

    // Through the break sound service: each break plays its sound and prints so once.
    void playingTwiceNeverFailsTheBreak() {
        SystemClock clock;
        AudioService audio(clock, QtAudioPlayer::factory(clock));
        ConsoleCapture console;
        for (int i = 0; i < 2; ++i) {
            auto run = movola::test::launch(audio.playBreakSound());
            QTRY_VERIFY_WITH_TIMEOUT(run->done, 10000);
            QVERIFY(!run->failure);
        }
        // The start may come after the break stopped waiting for it.
        QTRY_COMPARE_WITH_TIMEOUT(console.count("🔊 [AudioService] Sonido de pausa reproducido"), 2, 10000);
        QCOMPARE(console.count("⚠️ [AudioService] Error reproduciendo sonido: "), 0);
        QCOMPARE(console.count("🔊 [AudioService] playBreakSound:start origin=break_triggered"), 2);
    }

    void missingOrOutsideAssetsFail_data() {
        QTest::addColumn<QString>("asset");
        QTest::newRow("missing") << "sounds/none.mp3";
        QTest::newRow("outside the assets") << "../assets/sounds/workout_sound.mp3";
        QTest::newRow("empty") << "";
    }
    void missingOrOutsideAssetsFail() {
        QFETCH(QString, asset);
        SystemClock clock;
        QtAudioPlayer player(clock);
        auto run = settle(player.playAsset(asset));
        QVERIFY(run->done);
        QVERIFY(run->failure);
        QVERIFY2(run->failureText().startsWith("sound asset not found"), qPrintable(run->failureText()));
    }
};

std::unique_ptr<QObject> makeTstQtAudioPlayer() {
    return std::make_unique<TstQtAudioPlayer>();
}

#include "tst_qt_audio_player.moc"

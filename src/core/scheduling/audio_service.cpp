/*
 * Plays the break sound without letting the audio stack delay or fail a break. A play sets the
 * player up if needed, stops the previous sound, and hands the new playback to a detached
 * coroutine that signals when the start has succeeded or failed; the caller waits for that signal
 * or for the time limit, whichever comes first. Preparing ahead shares the same player but leaves
 * its setup to the first play.
 */
#include "core/scheduling/audio_service.h"
#include "core/platform/exception_message.h"

#include "core/observability/platform_error_hook.h"
#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/platform/one_shot_signal.h"

#include <exception>
#include <stdexcept>

namespace movola {

namespace {

// Plays to its start and prints how it went, however long that takes; `started` completes then.
QCoro::Task<> startPlayback(QCoro::Task<> playing, std::shared_ptr<OneShotSignal> started) {
    // Nothing is thrown out of here, and the signal completes after a failure too, so a play that
    // fails early ends the wait early. The shared pointer keeps the signal alive when the waiting
    // side has already given up.
    std::exception_ptr failure;
    try {
        co_await std::move(playing);
        Console::line(QStringLiteral("🔊 [AudioService] Sonido de pausa reproducido"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(QStringLiteral("⚠️ [AudioService] Error reproduciendo sonido: ") + exceptionMessage(failure));
    }
    started->complete();
}

} // namespace

AudioService::AudioService(Clock &clock, AudioPlayerFactory playerFactory)
    : _clock(clock), _playerFactory(std::move(playerFactory)) {}

AudioService::~AudioService() = default;

// The flag is set last, so a setup that throws is tried again on the next play. A player that
// already exists, also one made by prepareBreakSound(), is kept and the factory is not called
// again.
void AudioService::_ensureInitialized() {
    if (_initialized) {
        return;
    }
    try {
        if (!_player) {
            if (!_playerFactory) {
                throw std::runtime_error("no audio player available");
            }
            _player = _playerFactory();
            if (!_player) {
                throw std::runtime_error("no audio player available");
            }
        }
        _player->setReleaseMode(AudioPlayer::ReleaseMode::Stop);
        _player->setVolume(1.0);
        _initialized = true;
        Console::line(QStringLiteral("🔊 [AudioService] Inicializado correctamente"));
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [AudioService] Error inicializando: ") +
                      exceptionMessage(std::current_exception()));
    }
}

void AudioService::prepareBreakSound() {
    try {
        // Created here, set up (and announced) by the first play as ever.
        if (!_player && _playerFactory) {
            _player = _playerFactory();
        }
        if (_player) {
            _player->prepareAsset(QString::fromLatin1(kBreakSoundAsset));
        }
    } catch (...) {
        // The break's own play reports what is wrong with the audio stack.
    }
}

void AudioService::releasePreparedBreakSound() {
    if (_player) {
        _player->releasePrepared();
    }
}

QCoro::Task<> AudioService::playBreakSound() {
    Console::line(QStringLiteral("🔊 [AudioService] playBreakSound:start origin=break_triggered"));
    _ensureInitialized();
    QCoro::Task<> playing;
    try {
        // A failed setup was only printed, so the player can still be null here.
        if (!_player) {
            throw std::runtime_error("no audio player available");
        }
        _player->stop();
        _player->setVolume(1.0);
        // The catch below covers what is thrown before the task is handed over; a failure inside
        // the task is printed by startPlayback().
        playing = _player->playAsset(QString::fromLatin1(kBreakSoundAsset));
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [AudioService] Error reproduciendo sonido: ") +
                      exceptionMessage(std::current_exception()));
        co_return;
    }
    const auto started = OneShotSignal::create();
    // Detached: a start that takes longer than the break waits still plays, and its outcome is
    // printed when it comes.
    spawnDetached(startPlayback(std::move(playing), started));
    auto waiting = OneShotSignal::waitFor(started, _clock, kStartWait);
    // False means the limit ran out first. The playback is not cancelled then.
    if (!co_await waiting) {
        Console::line(
            QStringLiteral("ℹ️ [AudioService] El sonido aún no inicia; la pausa continúa sin esperarlo"));
    }
}

} // namespace movola

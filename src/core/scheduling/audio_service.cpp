#include "core/scheduling/audio_service.h"
#include "core/platform/exception_message.h"

#include "core/platform/console.h"

#include <exception>
#include <stdexcept>

namespace movola {

AudioService::AudioService(AudioPlayerFactory playerFactory) : _playerFactory(std::move(playerFactory)) {}

AudioService::~AudioService() = default;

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

QCoro::Task<> AudioService::playBreakSound() {
    Console::line(QStringLiteral("🔊 [AudioService] playBreakSound:start origin=break_triggered"));
    _ensureInitialized();
    // A co_await cannot sit in a catch block, so the failure is carried out of the try.
    std::exception_ptr failure;
    try {
        if (!_player) {
            throw std::runtime_error("no audio player available");
        }
        _player->stop();
        _player->setVolume(1.0);
        QCoro::Task<> starting = _player->playAsset(QString::fromLatin1(kBreakSoundAsset));
        co_await std::move(starting);
        Console::line(QStringLiteral("🔊 [AudioService] Sonido de pausa reproducido"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(QStringLiteral("⚠️ [AudioService] Error reproduciendo sonido: ") + exceptionMessage(failure));
    }
}

} // namespace movola

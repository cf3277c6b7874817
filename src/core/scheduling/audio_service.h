#pragma once

#include "core/platform/audio_player.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace movola {

// Plays the break sound. One player serves every break: a new break's sound stops the previous
// one and starts from the beginning. The player is created on the first play, and a failure of
// the audio stack (no device, missing file, no codec) only prints a warning.
class AudioService {
public:
    // The break sound among the shipped assets (resource ":/assets/sounds/workout_sound.mp3").
    static constexpr auto kBreakSoundAsset = "sounds/workout_sound.mp3";

    explicit AudioService(AudioPlayerFactory playerFactory);
    ~AudioService();
    AudioService(const AudioService &) = delete;
    AudioService &operator=(const AudioService &) = delete;

    // Completes once playback has started; never fails.
    QCoro::Task<> playBreakSound();

    bool initialized() const { return _initialized; }

private:
    void _ensureInitialized();

    AudioPlayerFactory _playerFactory;
    std::unique_ptr<AudioPlayer> _player;
    bool _initialized = false;
};

} // namespace movola

#pragma once

#include "core/platform/audio_player.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace movola {

class Clock;

// Plays the break sound. One player serves every break: a new break's sound stops the previous
// one and starts from the beginning. The player is created on the first play, and a failure of
// the audio stack (no device, missing file, no codec) only prints a warning.
class AudioService {
public:
    // The break sound among the shipped assets (resource ":/assets/sounds/workout_sound.mp3").
    static constexpr auto kBreakSoundAsset = "sounds/workout_sound.mp3";
    // The longest a break waits for its sound to start; the sound goes on starting after it.
    static constexpr std::chrono::milliseconds kStartWait{300};

    AudioService(Clock &clock, AudioPlayerFactory playerFactory);
    ~AudioService();
    AudioService(const AudioService &) = delete;
    AudioService &operator=(const AudioService &) = delete;

    // Completes once playback has started, or after kStartWait when it has not started by then
    // (a missing device must not hold the break window back); never fails.
    QCoro::Task<> playBreakSound();
    // Has the player load the break sound ahead of a break that is coming, so that the break
    // does not wait for the audio stack to start; releasePreparedBreakSound() ends what no break
    // played. Neither prints nor fails.
    void prepareBreakSound();
    void releasePreparedBreakSound();

    bool initialized() const { return _initialized; }

private:
    void _ensureInitialized();

    Clock &_clock;
    AudioPlayerFactory _playerFactory;
    std::unique_ptr<AudioPlayer> _player;
    bool _initialized = false;
};

} // namespace movola

#pragma once

#include "core/platform/audio_player.h"

#include <QPointer>

#include <chrono>

class QAudioOutput;
class QMediaPlayer;

namespace movola {

class Clock;

// AudioPlayer on QtMultimedia. Assets are read from the resources under ":/assets/". Loading
// the media back-end costs a fraction of a second and some memory, so create it only on the
// first play (see AudioPlayerFactory).
class QtAudioPlayer final : public AudioPlayer {
public:
    // The longest wait for playback to start before playAsset gives up.
    static constexpr std::chrono::milliseconds kStartTimeout{3000};

    explicit QtAudioPlayer(Clock &clock);
    ~QtAudioPlayer() override;

    void setReleaseMode(ReleaseMode mode) override;
    void setVolume(double volume) override;
    void stop() override;
    QCoro::Task<> playAsset(QString assetPath) override;

    // A factory for the composition root: each call creates a player on `clock`.
    static AudioPlayerFactory factory(Clock &clock);

private:
    Clock &_clock;
    // Owned here; QPointer because a coroutine waiting for playback must see a player that is gone.
    QPointer<QMediaPlayer> _player;
    QPointer<QAudioOutput> _output;
};

} // namespace movola

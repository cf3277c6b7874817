#pragma once

#include "core/platform/audio_player.h"

#include <QPointer>
#include <QUrl>

#include <chrono>

class QAudioOutput;
class QMediaPlayer;

namespace movola {

class Clock;

// AudioPlayer on QtMultimedia. Assets are read from the resources under ":/assets/". The media
// back-end (pipeline, decoder, audio connection and their threads) costs a fraction of a second
// and megabytes that would otherwise idle all day between breaks: it is built for each play and
// released once playback stops (at the end of the sound, on stop(), or when it failed to start).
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
    // Builds the back-end and loads the asset without playing; the next playAsset of it only starts.
    void prepareAsset(const QString &assetPath) override;
    void releasePrepared() override;

    // A factory for the composition root: each call creates a player on `clock`.
    static AudioPlayerFactory factory(Clock &clock);

    // Whether the media back-end is held right now (between a play and the end of its sound).
    bool backendLoaded() const { return !_player.isNull(); }

private:
    void loadBackend();
    void releaseBackend();
    // The asset's resource address; throws PlatformError for a path outside the assets or missing.
    static QUrl assetUrl(const QString &assetPath);
    // Loads the asset into the back-end unless it holds it already; throws PlatformError.
    void loadSource(const QString &assetPath);

    Clock &_clock;
    int _loops = 1;
    float _volume = 1.0F;
    QMetaObject::Connection _releaseOnStop;
    // Owned here; QPointer because a coroutine waiting for playback must see a player that is gone.
    QPointer<QMediaPlayer> _player;
    QPointer<QAudioOutput> _output;
    QUrl _loadedSource;
};

} // namespace movola

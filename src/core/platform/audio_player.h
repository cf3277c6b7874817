#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace movola {

// Plays the program's shipped sounds. An asset path is relative to the asset folder
// ("sounds/workout_sound.mp3"). Failures (no device, missing file, no codec) throw PlatformError.
class AudioPlayer {
public:
    enum class ReleaseMode {
        // When playback ends the player stops and keeps the loaded sound for the next play.
        Stop,
    };

    virtual ~AudioPlayer() = default;

    virtual void setReleaseMode(ReleaseMode mode) = 0;
    // 0.0 (silent) to 1.0 (full).
    virtual void setVolume(double volume) = 0;
    virtual void stop() = 0;
    // Completes once playback has started, not when the sound ends. The path is taken by value:
    // the coroutine still reads it after its waits, when a caller's temporary is long gone.
    virtual QCoro::Task<> playAsset(QString assetPath) = 0;
    // Loads `assetPath` ahead of a play that is coming, so that that play starts at once; a
    // player with nothing to load ahead does nothing. What was prepared and never played goes
    // with releasePrepared().
    virtual void prepareAsset(const QString &assetPath) { Q_UNUSED(assetPath); }
    virtual void releasePrepared() {}
};

// Creates the player when it is first needed, so that an idle program never loads the audio stack.
using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

} // namespace movola

#pragma once

#include "core/platform/audio_player.h"

#include <QPointer>
#include <QString>

#include <chrono>

class QProcess;

namespace movola {

class Clock;

// AudioPlayer that plays each sound in a short-lived child process: movola-sound, beside the
// program, which plays the asset on the media library and ends with the sound. The media stack
// (GStreamer, its plugins, the audio server's client, some 14 MB) is loaded by the first play and
// never unloaded by the process that loaded it; in a child it goes with the child, and the
// program that idles in the tray all day does not even link the media library.
class SoundProcessPlayer final : public AudioPlayer {
public:
    static constexpr auto kArgument = "--play-sound";
    // The line the child prints once its playback has started.
    static constexpr auto kPlayingLine = "playing";
    // The longest wait for the child's playback to start before playAsset gives up.
    static constexpr std::chrono::milliseconds kStartTimeout{5000};

    // `program` is the executable that understands kArgument:
    // `<program> --play-sound <asset path> <volume>`, which prints kPlayingLine once the sound
    // plays and ends with it (0), or ends at once with 1 after printing why to standard error.
    SoundProcessPlayer(Clock &clock, QString program);
    // movola-sound beside the running executable.
    static QString defaultProgram();
    ~SoundProcessPlayer() override;

    void setReleaseMode(ReleaseMode mode) override;
    void setVolume(double volume) override;
    // Ends the child that plays, if any.
    void stop() override;
    QCoro::Task<> playAsset(QString assetPath) override;

    static AudioPlayerFactory factory(Clock &clock, QString program);

private:
    Clock &_clock;
    QString _program;
    double _volume = 1.0;
    QPointer<QProcess> _process;
};

} // namespace movola

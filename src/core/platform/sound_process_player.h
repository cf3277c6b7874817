#pragma once

#include "core/platform/audio_player.h"

#include <QPointer>
#include <QString>

#include <chrono>

class QProcess;

namespace movola {

class Clock;

// AudioPlayer that plays each sound in a short-lived child process: the program's own executable
// started with kArgument, which plays the asset on QtAudioPlayer and ends with the sound. The
// media stack (GStreamer, its plugins, the audio server's client, some 14 MB) is loaded by the
// first play and never unloaded by the process that loaded it; in a child it goes with the child,
// so the program that idles in the tray all day never carries it.
class SoundProcessPlayer final : public AudioPlayer {
public:
    static constexpr auto kArgument = "--play-sound";
    // The line the child prints once its playback has started.
    static constexpr auto kPlayingLine = "playing";
    // The longest wait for the child's playback to start before playAsset gives up.
    static constexpr std::chrono::milliseconds kStartTimeout{5000};

    // `program` is the executable that understands kArgument (the program itself).
    SoundProcessPlayer(Clock &clock, QString program);
    ~SoundProcessPlayer() override;

    void setReleaseMode(ReleaseMode mode) override;
    void setVolume(double volume) override;
    // Ends the child that plays, if any.
    void stop() override;
    QCoro::Task<> playAsset(QString assetPath) override;

    static AudioPlayerFactory factory(Clock &clock, QString program);

    // The child's side, run by main when its arguments start with kArgument:
    // `<program> --play-sound <asset path> <volume>`. Returns the exit code once the sound ended:
    // 0, or 1 after printing why to standard error. Needs the application object.
    static QCoro::Task<int> runChild(Clock &clock, QStringList arguments);

private:
    Clock &_clock;
    QString _program;
    double _volume = 1.0;
    QPointer<QProcess> _process;
};

} // namespace movola

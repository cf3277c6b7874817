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
    // After the volume: the child loads the sound and plays it when it reads kCueLine and a volume
    // ("play 0.5") on its standard input; it ends without playing at the end of its input, or
    // when no cue came within kCueWait.
    static constexpr auto kOnCueArgument = "--on-cue";
    static constexpr auto kCueLine = "play";
    static constexpr std::chrono::minutes kCueWait{10};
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
    // Starts a child that loads the asset and waits for its cue: the coming playAsset of that
    // asset only cues it, without the child's start-up (a fifth of a second here) in the way.
    void prepareAsset(const QString &assetPath) override;
    void releasePrepared() override;

    static AudioPlayerFactory factory(Clock &clock, QString program);

private:
    Clock &_clock;
    QString _program;
    double _volume = 1.0;
    QProcess *startChild(const QStringList &arguments);

    QPointer<QProcess> _process;
    QPointer<QProcess> _prepared;
    QString _preparedAsset;
};

} // namespace movola

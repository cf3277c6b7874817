#include "core/platform/sound_process_player.h"

#include "core/platform/clock.h"
#include "core/platform/platform_error.h"
#include "core/platform/qt_audio_player.h"
#include "core/platform/settle_once.h"

#include <QCoro/QCoroSignal>
#include <QProcess>

#include <cstdio>

namespace movola {

namespace {

// How often the child looks whether its sound has ended: it lives for the second or two of the
// sound only.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

} // namespace

SoundProcessPlayer::SoundProcessPlayer(Clock &clock, QString program) : _clock(clock), _program(std::move(program)) {}

SoundProcessPlayer::~SoundProcessPlayer() {
    stop();
}

AudioPlayerFactory SoundProcessPlayer::factory(Clock &clock, QString program) {
    return [&clock, program]() -> std::unique_ptr<AudioPlayer> {
        return std::make_unique<SoundProcessPlayer>(clock, program);
    };
}

void SoundProcessPlayer::setReleaseMode(ReleaseMode mode) {
    // Every child plays its sound once and ends: that is the only mode.
    Q_UNUSED(mode);
}

void SoundProcessPlayer::setVolume(double volume) {
    _volume = qBound(0.0, volume, 1.0);
}

void SoundProcessPlayer::stop() {
    if (_process) {
        // Its finished signal deletes it.
        _process->kill();
    }
    _process = nullptr;
}

QCoro::Task<> SoundProcessPlayer::playAsset(QString assetPath) {
    stop();
    auto *process = new QProcess();
    _process = process;
    process->setProgram(_program);
    process->setArguments({QString::fromLatin1(kArgument), assetPath, QString::number(_volume)});
    // The child ends with its sound and goes away by itself, whether anyone still waits or not.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
        }
    });

    SettleOnce watch;
    QPointer<QProcess> child = process;
    QObject::connect(process, &QProcess::readyReadStandardOutput, &watch, [&watch, process] {
        while (process->canReadLine()) {
            if (process->readLine().trimmed() == kPlayingLine) {
                watch.settle(QString());
            }
        }
    });
    QObject::connect(process, &QProcess::finished, &watch, [&watch, process] {
        const QString why = QString::fromUtf8(process->readAllStandardError()).trimmed();
        watch.settle(why.isEmpty() ? QStringLiteral("the sound process ended before playing") : why);
    });
    QObject::connect(process, &QProcess::errorOccurred, &watch, [&watch, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            watch.settle(process->errorString());
        }
    });
    QObject::connect(process, &QObject::destroyed, &watch,
                     [&watch] { watch.settle(QStringLiteral("sound process gone")); });
    auto timeout = _clock.createTimer();
    timeout->setSingleShot(true);
    QObject::connect(timeout.get(), &Timer::timeout, &watch,
                     [&watch] { watch.settle(QStringLiteral("playback did not start")); });

    process->start();
    timeout->start(kStartTimeout);
    if (!watch.done) {
        co_await qCoro(&watch, &SettleOnce::settled);
    }
    if (!watch.error.isEmpty()) {
        if (child && child == _process) {
            stop();
        }
        throw PlatformError(QStringLiteral("cannot play ") + assetPath + QStringLiteral(": ") + watch.error);
    }
}

QCoro::Task<int> SoundProcessPlayer::runChild(Clock &clock, QStringList arguments) {
    if (arguments.size() < 2 || arguments.at(0) != QLatin1String(kArgument)) {
        std::fputs("usage: --play-sound <asset path> [volume]\n", stderr);
        co_return 1;
    }
    bool volumeOk = true;
    const double volume = arguments.size() > 2 ? arguments.at(2).toDouble(&volumeOk) : 1.0;
    QtAudioPlayer player(clock);
    player.setReleaseMode(AudioPlayer::ReleaseMode::Stop);
    player.setVolume(volumeOk ? volume : 1.0);
    try {
        co_await player.playAsset(arguments.at(1));
    } catch (const PlatformError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        co_return 1;
    }
    std::printf("%s\n", kPlayingLine);
    std::fflush(stdout);
    // The player lets its back-end go when the sound has ended; the child ends then too.
    while (player.backendLoaded()) {
        co_await clock.sleepFor(kPollInterval);
    }
    co_return 0;
}

} // namespace movola


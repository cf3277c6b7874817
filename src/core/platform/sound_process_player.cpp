/*
 * Plays each sound through a QProcess child and waits in a coroutine for the line that says
 * playback has begun. prepareAsset() starts a child early and keeps it in _prepared; playAsset()
 * moves it to _process and cues it, or starts a new one, and the first event to settle the watch
 * decides success or failure. The QProcess objects delete themselves, so the player holds
 * QPointers and lets go of a child by killing and forgetting it.
 */
#include "core/platform/sound_process_player.h"

#include "core/platform/clock.h"
#include "core/platform/platform_error.h"
#include "core/platform/settle_once.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QProcess>

namespace movola {

SoundProcessPlayer::SoundProcessPlayer(Clock &clock, QString program) : _clock(clock), _program(std::move(program)) {}

SoundProcessPlayer::~SoundProcessPlayer() {
    stop();
    releasePrepared();
}

QString SoundProcessPlayer::defaultProgram() {
#if defined(Q_OS_WIN)
    return QCoreApplication::applicationDirPath() + QStringLiteral("/movola-sound.exe");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/movola-sound");
#endif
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

// Counts from the next playAsset(): 1.5 is kept as 1 and -0.2 as 0. A sound already playing keeps
// its volume.
void SoundProcessPlayer::setVolume(double volume) {
    _volume = qBound(0.0, volume, 1.0);
}

// A playAsset() still waiting for this child gets the finished signal and throws, as the sound
// never began.
void SoundProcessPlayer::stop() {
    if (_process) {
        // Its finished signal deletes it.
        _process->kill();
    }
    _process = nullptr;
}

QProcess *SoundProcessPlayer::startChild(const QStringList &arguments) {
    // Without a parent, since kill() doesn't wait: the object has to outlast the player until
    // finished arrives.
    auto *process = new QProcess();
    process->setProgram(_program);
    process->setArguments(arguments);
    // The child ends with its sound and goes away by itself, whether anyone still waits or not.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // A program that fails to start emits no finished signal, so this path needs its own deletion.
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
        }
    });
    return process;
}

void SoundProcessPlayer::prepareAsset(const QString &assetPath) {
    // A break armed again inside the lead time (a clock change, say) finds its sound ready.
    if (_prepared && _preparedAsset == assetPath && _prepared->state() != QProcess::NotRunning) {
        return;
    }
    releasePrepared();
    // The volume here is only the one at preparation; the cue line carries the one in force when
    // the sound is due.
    _prepared = startChild({QString::fromLatin1(kArgument), assetPath, QString::number(_volume),
                            QString::fromLatin1(kOnCueArgument)});
    _preparedAsset = assetPath;
    _prepared->start();
}

void SoundProcessPlayer::releasePrepared() {
    if (_prepared) {
        // Its finished signal deletes it.
        _prepared->kill();
    }
    _prepared = nullptr;
    _preparedAsset.clear();
}

QCoro::Task<> SoundProcessPlayer::playAsset(QString assetPath) {
    stop();
    // A child prepared for this sound and still waiting plays it on its cue; any other goes.
    QProcess *process = nullptr;
    // The state matters because a prepared child ends by itself when no cue comes within kCueWait;
    // a new one is then started.
    if (_prepared && _preparedAsset == assetPath && _prepared->state() != QProcess::NotRunning) {
        process = _prepared;
        _prepared = nullptr;
        _preparedAsset.clear();
    } else {
        releasePrepared();
        process = startChild({QString::fromLatin1(kArgument), assetPath, QString::number(_volume)});
    }
    _process = process;

    // Lives in the coroutine's frame and is the context object of the connections below, so they
    // end with it and their lambdas can't touch a watch that is gone.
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
    // Uses neither process nor its error text, because the QProcess part is already destroyed when
    // this signal comes.
    QObject::connect(process, &QObject::destroyed, &watch,
                     [&watch] { watch.settle(QStringLiteral("sound process gone")); });
    auto timeout = _clock.createTimer();
    timeout->setSingleShot(true);
    QObject::connect(timeout.get(), &Timer::timeout, &watch,
                     [&watch] { watch.settle(QStringLiteral("playback did not start")); });

    // All signals are connected by now, as start() may report a failure before it returns. At
    // volume 0.5 a prepared child is sent "play 0.5" and a line end.
    if (process->state() == QProcess::NotRunning) {
        process->start();
    } else {
        process->write(QByteArray(kCueLine) + ' ' + QByteArray::number(_volume) + '\n');
    }
    timeout->start(kStartTimeout);
    // If start() has already settled the watch, its signal is past and awaiting it would never
    // resume.
    if (!watch.done) {
        co_await qCoro(&watch, &SettleOnce::settled);
    }
    if (!watch.error.isEmpty()) {
        // During the wait another playAsset() may have put its own child in _process; stop() would
        // then kill the newer sound.
        if (child && child == _process) {
            stop();
        }
        throw PlatformError(QStringLiteral("cannot play ") + assetPath + QStringLiteral(": ") + watch.error);
    }
}

} // namespace movola


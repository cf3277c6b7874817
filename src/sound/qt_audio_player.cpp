/*
 * Plays one resource asset at a time on a QMediaPlayer that exists only around a play. Loading
 * checks the path, builds the player on demand and sets its source; playAsset then starts it and
 * waits until it plays, fails, disappears or times out. Loop count and volume live in the object,
 * so they survive each release and are applied to the next player. Reaching StoppedState releases
 * the player, so a later play begins with a fresh one.
 */
#include "sound/qt_audio_player.h"

#include "core/platform/clock.h"
#include "core/platform/platform_error.h"
#include "core/platform/settle_once.h"

#include <QAudioOutput>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QMediaPlayer>
#include <QUrl>

namespace movola {

QtAudioPlayer::QtAudioPlayer(Clock &clock) : _clock(clock) {}

// The disconnect comes first so that a stop signalled during deletion can't call back into this
// half-destroyed object. Deleting at once, not later, also emits destroyed, which settles a
// playAsset still waiting.
QtAudioPlayer::~QtAudioPlayer() {
    QObject::disconnect(_releaseOnStop);
    delete _player.data();
}

void QtAudioPlayer::loadBackend() {
    if (_player) {
        return;
    }
    _player = new QMediaPlayer();
    // The player is the output's parent, so deleting the player frees both.
    _output = new QAudioOutput(_player);
    _player->setAudioOutput(_output);
    _player->setLoops(_loops);
    _output->setVolume(_volume);
    // Stopped is where every play ends: the sound's end, stop(), or an error.
    _releaseOnStop = QObject::connect(_player, &QMediaPlayer::playbackStateChanged, _player,
                                      [this](QMediaPlayer::PlaybackState state) {
                                          if (state == QMediaPlayer::StoppedState) {
                                              releaseBackend();
                                          }
                                      });
}

// Safe to repeat: stop() may already have come here through the state signal, and the second call
// finds no player. The pointers are cleared before the deferred deletion, so loadBackend can build
// a new player while the old one still awaits its end.
void QtAudioPlayer::releaseBackend() {
    QObject::disconnect(_releaseOnStop);
    _loadedSource.clear();
    if (QMediaPlayer *player = _player.data()) {
        _player = nullptr;
        _output = nullptr;
        // Later: this may run inside one of the player's own signals.
        player->deleteLater();
    }
}

AudioPlayerFactory QtAudioPlayer::factory(Clock &clock) {
    return [&clock]() -> std::unique_ptr<AudioPlayer> { return std::make_unique<QtAudioPlayer>(clock); };
}

void QtAudioPlayer::setReleaseMode(ReleaseMode mode) {
    switch (mode) {
    case ReleaseMode::Stop:
        // One pass, then the player stops (and the back-end is released).
        _loops = 1;
        break;
    }
    if (_player) {
        _player->setLoops(_loops);
    }
}

void QtAudioPlayer::setVolume(double volume) {
    // Clamped to 0..1, so 1.5 is stored as 1.0; kept for a player built later.
    _volume = static_cast<float>(qBound(0.0, volume, 1.0));
    if (_output) {
        _output->setVolume(_volume);
    }
}

void QtAudioPlayer::stop() {
    if (_player) {
        _player->stop();
    }
    releaseBackend();
}

// For "a.wav" the file check uses ":/assets/a.wav" and the result is "qrc:/assets/a.wav". An empty
// path is refused explicitly because it would name the folder itself.
QUrl QtAudioPlayer::assetUrl(const QString &assetPath) {
    const QString resource = QStringLiteral(":/assets/") + assetPath;
    if (assetPath.isEmpty() || assetPath.contains(QLatin1String("..")) || !QFile::exists(resource)) {
        throw PlatformError(QStringLiteral("sound asset not found: ") + assetPath);
    }
    return QUrl(QStringLiteral("qrc") + resource);
}

void QtAudioPlayer::loadSource(const QString &assetPath) {
    // Resolved before loadBackend, so a bad path throws without building a player.
    const QUrl url = assetUrl(assetPath);
    loadBackend();
    if (_loadedSource == url) {
        return;
    }
    _player->setSource(url);
    if (_player->error() != QMediaPlayer::NoError) {
        const QString error = _player->errorString();
        releaseBackend();
        throw PlatformError(QStringLiteral("cannot load ") + assetPath + QStringLiteral(": ") + error);
    }
    // Recorded only after the error check, so a failed source is never taken for a loaded one.
    _loadedSource = url;
}

void QtAudioPlayer::prepareAsset(const QString &assetPath) {
    try {
        loadSource(assetPath);
    } catch (const PlatformError &) {
        // The play reports it.
    }
}

void QtAudioPlayer::releasePrepared() {
    if (_player && _player->playbackState() != QMediaPlayer::PlayingState) {
        releaseBackend();
    }
}

QCoro::Task<> QtAudioPlayer::playAsset(QString assetPath) {
    loadSource(assetPath);

    SettleOnce watch;
    QPointer<QMediaPlayer> player = _player;
    QObject::connect(player, &QMediaPlayer::playbackStateChanged, &watch, [&watch](QMediaPlayer::PlaybackState state) {
        if (state == QMediaPlayer::PlayingState) {
            watch.settle(QString());
        }
    });
    QObject::connect(player, &QMediaPlayer::errorOccurred, &watch,
                     [&watch](QMediaPlayer::Error, const QString &text) { watch.settle(text); });
    QObject::connect(player, &QObject::destroyed, &watch,
                     [&watch] { watch.settle(QStringLiteral("audio player destroyed")); });
    auto timeout = _clock.createTimer();
    timeout->setSingleShot(true);
    QObject::connect(timeout.get(), &Timer::timeout, &watch,
                     [&watch] { watch.settle(QStringLiteral("playback did not start")); });

    player->play();
    // The outcome may be known before play() returns, so it is read here as well, and the wait is
    // skipped once the watch is done.
    if (player->playbackState() == QMediaPlayer::PlayingState) {
        watch.settle(QString());
    } else if (player->error() != QMediaPlayer::NoError) {
        watch.settle(player->errorString());
    }
    if (!watch.done) {
        timeout->start(kStartTimeout);
        co_await qCoro(&watch, &SettleOnce::settled);
    }
    // The local pointer is tested before _player: it is null once the player is destroyed,
    // possibly along with this object, and then no member is read. The comparison spares a newer
    // player.
    if (!watch.error.isEmpty()) {
        // A back-end that never started would otherwise stay loaded until the next stop.
        if (player && player == _player) {
            releaseBackend();
        }
        throw PlatformError(QStringLiteral("cannot play ") + assetPath + QStringLiteral(": ") + watch.error);
    }
}

} // namespace movola


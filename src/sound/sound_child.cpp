#include "sound/sound_child.h"

#include "core/platform/clock.h"
#include "core/platform/platform_error.h"
#include "core/platform/sound_process_player.h"
#include "sound/qt_audio_player.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QPointer>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace movola {

namespace {

// How often the child looks whether its sound has ended: it lives for the second or two of the
// sound only.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Reads one line of standard input on a thread of its own (a pipe cannot be watched by the event
// loop everywhere) and hands it to the event loop.
class CueReader final : public QObject {
    Q_OBJECT
public:
    // The next line, or nothing at the end of the input or after `wait`.
    static QCoro::Task<std::optional<QByteArray>> next(Clock &clock, std::chrono::milliseconds wait) {
        CueReader reader;
        QPointer<CueReader> target(&reader);
        // Detached: a read that never returns must not hold the child's end.
        std::thread([target] {
            std::string line;
            const bool read = static_cast<bool>(std::getline(std::cin, line));
            QMetaObject::invokeMethod(
                qApp,
                [target, read, text = QByteArray::fromStdString(line)] {
                    if (target) {
                        Q_EMIT target->arrived(read ? std::optional<QByteArray>(text) : std::nullopt);
                    }
                },
                Qt::QueuedConnection);
        }).detach();
        auto timeout = clock.createTimer();
        timeout->setSingleShot(true);
        QObject::connect(timeout.get(), &Timer::timeout, &reader, [&reader] { Q_EMIT reader.arrived(std::nullopt); });
        timeout->start(wait);
        co_return co_await qCoro(&reader, &CueReader::arrived);
    }

Q_SIGNALS:
    void arrived(std::optional<QByteArray> line);
};

} // namespace

QCoro::Task<int> SoundChild::run(Clock &clock, QStringList arguments) {
    if (arguments.size() < 2 || arguments.at(0) != QLatin1String(SoundProcessPlayer::kArgument)) {
        std::fputs("usage: movola-sound --play-sound <asset path> [volume [--on-cue]]\n", stderr);
        co_return 1;
    }
    bool volumeOk = true;
    double volume = arguments.size() > 2 ? arguments.at(2).toDouble(&volumeOk) : 1.0;
    QtAudioPlayer player(clock);
    player.setReleaseMode(AudioPlayer::ReleaseMode::Stop);
    if (arguments.size() > 3 && arguments.at(3) == QLatin1String(SoundProcessPlayer::kOnCueArgument)) {
        player.prepareAsset(arguments.at(1));
        const std::optional<QByteArray> cue = co_await CueReader::next(clock, SoundProcessPlayer::kCueWait);
        const QList<QByteArray> words = cue.value_or(QByteArray()).trimmed().split(' ');
        if (!cue || words.value(0) != SoundProcessPlayer::kCueLine) {
            co_return 0; // released, or the program went away
        }
        volume = words.value(1).toDouble(&volumeOk);
    }
    player.setVolume(volumeOk ? volume : 1.0);
    try {
        co_await player.playAsset(arguments.at(1));
    } catch (const PlatformError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        co_return 1;
    }
    std::printf("%s\n", SoundProcessPlayer::kPlayingLine);
    std::fflush(stdout);
    // The player lets its back-end go when the sound has ended; the child ends then too.
    while (player.backendLoaded()) {
        co_await clock.sleepFor(kPollInterval);
    }
    co_return 0;
}

} // namespace movola

#include "sound_child.moc"

#include "sound/sound_child.h"

#include "core/platform/clock.h"
#include "core/platform/platform_error.h"
#include "core/platform/sound_process_player.h"
#include "sound/qt_audio_player.h"

#include <cstdio>

namespace movola {

namespace {

// How often the child looks whether its sound has ended: it lives for the second or two of the
// sound only.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

} // namespace

QCoro::Task<int> SoundChild::run(Clock &clock, QStringList arguments) {
    if (arguments.size() < 2 || arguments.at(0) != QLatin1String(SoundProcessPlayer::kArgument)) {
        std::fputs("usage: movola-sound --play-sound <asset path> [volume]\n", stderr);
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
    std::printf("%s\n", SoundProcessPlayer::kPlayingLine);
    std::fflush(stdout);
    // The player lets its back-end go when the sound has ended; the child ends then too.
    while (player.backendLoaded()) {
        co_await clock.sleepFor(kPollInterval);
    }
    co_return 0;
}

} // namespace movola

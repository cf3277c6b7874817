#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

namespace movola {

class Clock;

// The child's side of SoundProcessPlayer: plays one asset and ends with its sound.
class SoundChild {
public:
    // `arguments` are `--play-sound <asset path> [volume]`. Returns the exit code once the sound
    // ended: 0, or 1 after printing why to standard error. Needs the application object.
    static QCoro::Task<int> run(Clock &clock, QStringList arguments);
};

} // namespace movola

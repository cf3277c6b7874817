// movola-sound: plays one break sound for movola and ends with it. Started by movola as
// `movola-sound --play-sound <asset> <volume>`; see SoundProcessPlayer.
#include "core/platform/clock.h"
#include "sound/sound_child.h"

#include <QCoreApplication>

#include <optional>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    movola::SystemClock clock;
    int code = 1;
    std::optional<QCoro::Task<>> running;
    QMetaObject::invokeMethod(
        &app,
        [&] {
            running.emplace([](movola::Clock &c, int &result) -> QCoro::Task<> {
                result = co_await movola::SoundChild::run(c, QCoreApplication::arguments().mid(1));
                QCoreApplication::exit(result);
            }(clock, code));
        },
        Qt::QueuedConnection);
    app.exec();
    return code;
}

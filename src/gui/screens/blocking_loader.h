#pragma once

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

class QWidget;

namespace movola {

class Clock;

// Runs an action behind a dialog that cannot be dismissed, holding only a spinner, so that nothing
// on the screen can be pressed twice meanwhile. Without a mounted screen the action just runs.
class BlockingLoader {
public:
    static constexpr std::chrono::milliseconds kSettle{50};

    // Opens the dialog, waits 50 ms, runs `action`, and closes the dialog when the action ends,
    // successfully or not; the action's failure is passed on.
    static QCoro::Task<> run(QWidget *screen, Clock &clock, std::function<QCoro::Task<>()> action);
};

} // namespace movola

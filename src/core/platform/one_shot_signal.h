#pragma once

#include "core/platform/clock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace movola {

// A one-shot completion that any number of coroutines may await. Completing it resumes every
// waiter from the event loop (never inside complete()), in the order in which they began to
// wait. Held by shared_ptr so that a waiter keeps it alive.
class OneShotSignal : public std::enable_shared_from_this<OneShotSignal> {
public:
    static std::shared_ptr<OneShotSignal> create() { return std::shared_ptr<OneShotSignal>(new OneShotSignal()); }

    bool isCompleted() const { return _completed; }
    // The first call completes; later calls do nothing.
    void complete();
    // Runs `listener` once on completion (at once when already completed), synchronously.
    void onCompleted(std::function<void()> listener);

    // Holds a plain pointer: GCC 12 may destroy awaiter temporaries twice, so awaiters stay
    // trivially destructible. The signal keeps itself alive while a waiter is suspended.
    struct Awaiter {
        OneShotSignal *signal;
        bool await_ready() const noexcept { return signal->_completed; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

    // Completes when `signal` completes or `timeout` has passed on `clock`; true for the signal.
    static QCoro::Task<bool> waitFor(std::shared_ptr<OneShotSignal> signal, Clock &clock,
                                     std::chrono::milliseconds timeout);

private:
    OneShotSignal() = default;
    bool _completed = false;
    std::vector<std::function<void()>> _listeners;
};

} // namespace movola

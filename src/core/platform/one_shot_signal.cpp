/*
 * Completion sets the flag and then runs the stored listeners in order; a suspended coroutine is
 * one of them, and its listener only queues the resumption on the application object. waitFor lets
 * the signal and a timer both complete a second signal, and awaits that one.
 */
#include "core/platform/one_shot_signal.h"

#include <QCoreApplication>

namespace movola {

void OneShotSignal::complete() {
    if (_completed) {
        return;
    }
    _completed = true;
    // Moved out first, so that the loop walks a list no listener can change.
    auto listeners = std::move(_listeners);
    _listeners.clear();
    for (auto &listener : listeners) {
        listener();
    }
}

void OneShotSignal::onCompleted(std::function<void()> listener) {
    if (_completed) {
        listener();
        return;
    }
    _listeners.push_back(std::move(listener));
}

void OneShotSignal::Awaiter::await_suspend(std::coroutine_handle<> handle) {
    // The signal stays alive through this awaiter until the waiter has resumed.
    signal->_listeners.push_back([handle, keep = signal->shared_from_this()] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    });
}

QCoro::Task<bool> OneShotSignal::waitFor(std::shared_ptr<OneShotSignal> signal, Clock &clock,
                                         std::chrono::milliseconds timeout) {
    if (signal->isCompleted()) {
        co_return true;
    }
    auto either = create();
    // Weak, because the listener stays with the signal after a timeout and then finds nothing to
    // complete.
    std::weak_ptr<OneShotSignal> weakEither = either;
    signal->onCompleted([weakEither] {
        if (auto e = weakEither.lock()) {
            e->complete();
        }
    });
    auto timer = clock.createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &Timer::timeout, timer.get(), [weakEither] {
        if (auto e = weakEither.lock()) {
            e->complete();
        }
    });
    timer->start(timeout);
    co_await either->wait();
    // Asks the signal itself, so a completion that arrives between the timeout and the queued
    // resumption still gives true.
    co_return signal->isCompleted();
}

} // namespace movola

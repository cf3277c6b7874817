#pragma once

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace movola {

// What a cached asynchronous value holds at one moment: still loading, a value, or the failure
// of its last computation.
template <typename T> struct AsyncSnapshot {
    enum class Status { loading, data, error };

    Status status = Status::loading;
    std::optional<T> value;
    std::exception_ptr error;

    bool isLoading() const { return status == Status::loading; }
    bool hasValue() const { return status == Status::data; }
    bool hasError() const { return status == Status::error; }
    // Throws the held failure; a no-op unless hasError().
    void rethrow() const {
        if (error)
            std::rethrow_exception(error);
    }
};

// The signal half of CachedAsyncValue (templates cannot carry signals).
class CachedAsyncValueBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // Emitted on every change: a computation started, it delivered a value or a failure, or the
    // held result was dropped by invalidate(). Observers read snapshot() or peek() again.
    void changed();
};

// A value computed asynchronously on first use and kept, failure included, until invalidated.
// At most one computation runs at a time: readers that arrive while it runs share its result.
// invalidate() drops what is held (and the result of a computation still running); the next
// reader starts afresh, and readers that were waiting follow the new computation.
template <typename T> class CachedAsyncValue : public CachedAsyncValueBase {
public:
    using Compute = std::function<QCoro::Task<T>()>;

    explicit CachedAsyncValue(Compute compute, QObject *parent = nullptr)
        : CachedAsyncValueBase(parent), _compute(std::move(compute)) {}

    // The current state; starts a computation when nothing is held (a first read, or the first
    // read after invalidate()), in which case the state is loading.
    const AsyncSnapshot<T> &snapshot() {
        if (!_started)
            start();
        return _snapshot;
    }

    // The current state without starting anything; loading also when nothing was ever started.
    const AsyncSnapshot<T> &peek() const { return _snapshot; }
    bool isStarted() const { return _started; }

    // The value when one is held (starting a computation when nothing is held), else none.
    std::optional<T> currentValue() { return snapshot().value; }

    // The value, waiting for the running computation if needed; throws the held failure.
    QCoro::Task<T> read() {
        QPointer<CachedAsyncValueBase> self(this);
        for (;;) {
            if (!self)
                throw std::runtime_error("cached value destroyed while being read");
            const auto &current = snapshot();
            if (current.hasValue())
                co_return *current.value;
            if (current.hasError())
                current.rethrow();
            co_await qCoro(static_cast<CachedAsyncValueBase *>(this), &CachedAsyncValueBase::changed);
        }
    }

    // Drops what is held; a running computation goes on but its result is ignored.
    void invalidate() {
        ++_generation;
        const bool wasStarted = _started;
        _started = false;
        _snapshot = AsyncSnapshot<T>{};
        if (wasStarted)
            Q_EMIT changed();
    }

private:
    void start() {
        _started = true;
        const quint64 generation = ++_generation;
        _snapshot = AsyncSnapshot<T>{};
        Q_EMIT changed();
        run(generation); // detached: the coroutine finishes on its own
    }

    QCoro::Task<> run(quint64 generation) {
        QPointer<CachedAsyncValueBase> self(this);
        AsyncSnapshot<T> result;
        try {
            result.value = co_await _compute();
            result.status = AsyncSnapshot<T>::Status::data;
        } catch (...) {
            result.error = std::current_exception();
            result.status = AsyncSnapshot<T>::Status::error;
        }
        if (!self || generation != _generation)
            co_return;
        _snapshot = std::move(result);
        Q_EMIT changed();
    }

    Compute _compute;
    AsyncSnapshot<T> _snapshot;
    bool _started = false;
    quint64 _generation = 0;
};

} // namespace movola

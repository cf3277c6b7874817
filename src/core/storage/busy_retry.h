#pragma once

#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/storage/database_error.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <type_traits>

namespace movola {

// The one retry of writes that meet another connection holding the database file: the program's
// connection has no busy timeout, so such a write fails at once and is tried again shortly.
struct BusyRetry {
    static constexpr int kMaxAttempts = 3;
    static constexpr std::chrono::milliseconds kRetryStep{150};

    // Runs `operation` up to kMaxAttempts times while it fails with a busy or locked SQLite error,
    // waiting n x kRetryStep on `clock` (never blocking) after failed attempt n. Each failed attempt
    // prints one line tagged `component`, naming the operation by `label`; a failure that is not
    // a SQLite error passes on at once, without a line.
    template <class T>
    static QCoro::Task<T> run(Clock &clock, QString component, QString label,
                              std::function<QCoro::Task<T>()> operation);
};

template <class T>
QCoro::Task<T> BusyRetry::run(Clock &clock, QString component, QString label,
                              std::function<QCoro::Task<T>()> operation) {
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        std::chrono::milliseconds wait{0};
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation();
                co_return;
            } else {
                co_return co_await operation();
            }
        } catch (const DatabaseError &error) {
            if (!error.isBusyOrLocked() || attempt >= kMaxAttempts) {
                Console::line(QStringLiteral("❌ [%1] %2 falló (intento %3/%4): %5")
                                  .arg(component, label)
                                  .arg(attempt)
                                  .arg(kMaxAttempts)
                                  .arg(error.text()));
                failure = std::current_exception();
            } else {
                wait = kRetryStep * attempt;
                Console::line(QStringLiteral("⚠️ [%1] %2 encontró base bloqueada (intento %3/%4). "
                                             "Reintentando en %5ms...")
                                  .arg(component, label)
                                  .arg(attempt)
                                  .arg(kMaxAttempts)
                                  .arg(wait.count()));
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_await clock.sleepFor(wait);
    }
}

} // namespace movola

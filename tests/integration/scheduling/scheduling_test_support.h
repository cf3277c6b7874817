/*
 * Lets a test start a QCoro task without awaiting it and inspect its outcome later, next to small
 * helpers for scheduling data. launch() and the caller share one Running, which the wrapped task
 * fills in when it ends; settle() adds turns of the event loop.
 */
#pragma once

#include "core/scheduling/day_preference.h"
#include "core/scheduling/department_preferences.h"
#include "core/storage/scheduled_break.h"
#include "zone_guard.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace movola::test {

// A task that runs on while the test moves virtual time; `done` once it has ended.
template <class T> struct Running {
    bool done = false;
    std::exception_ptr failure;
    // An optional cannot hold void, so a task without a value stores true here. Stays empty on
    // failure.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;

    QString failureText() const {
        if (!failure) {
            return QString();
        }
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return QStringLiteral("unknown");
        }
    }
};

template <class T> std::shared_ptr<Running<T>> launch(QCoro::Task<T> task) {
    auto state = std::make_shared<Running<T>>();
    // Task and state are parameters, not captures: parameters move into the coroutine frame, while
    // captures would die with the temporary lambda.
    [](QCoro::Task<T> inner, std::shared_ptr<Running<T>> s) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                s->result = true;
            } else {
                s->result = co_await std::move(inner);
            }
        } catch (...) {
            s->failure = std::current_exception();
        }
        // Set last on both paths, so `done` implies a result or a failure.
        s->done = true;
    }(std::move(task), state);
    return state;
}

// Runs a task that needs no virtual time to its end (the database answers at once).
template <class T> std::shared_ptr<Running<T>> settle(QCoro::Task<T> task) {
    auto state = launch(std::move(task));
    // Gives up after 100 rounds without waiting, so callers must check `done`.
    for (int i = 0; i < 100 && !state->done; ++i) {
        QCoreApplication::processEvents();
    }
    return state;
}

inline DepartmentPreferences preferences(qint64 interval, QList<DayPreference> days) {
    return DepartmentPreferences(QStringLiteral("2026-03-01T00:00:00.000"), QStringLiteral("2026-03-31T00:00:00.000"),
                                 interval, std::move(days));
}

// The rows ordered by instant, as "HH:mm" (plus "*" when executed).
inline QStringList times(QList<ScheduledBreak> rows) {
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.scheduledAt < b.scheduledAt; });
    QStringList out;
    for (const auto &row : rows) {
        // Local time, so the text depends on the process's time zone.
        out << row.scheduledAt.toLocalTime().toString(QStringLiteral("HH:mm")) +
                   (row.executed ? QStringLiteral("*") : QString());
    }
    return out;
}

} // namespace movola::test

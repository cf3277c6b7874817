#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace movola::test {

// Runs a task to its end on the event loop and hands back its result, or rethrows its failure.
// (QCoro::waitFor never returns when the task fails.)
template <typename T> T awaitTask(QCoro::Task<T> task) {
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr &f, auto &r) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                r = true;
            } else {
                r = co_await std::move(t);
            }
        } catch (...) {
            f = std::current_exception();
        }
    }(std::move(task), failure, result));
    if (failure) {
        std::rethrow_exception(failure);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

} // namespace movola::test

#pragma once

#include "core/backend/app_exception.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <type_traits>

namespace movola {

// Recognises failures of name resolution and network reachability, and replaces them by one
// message for the user.
class DNSErrorHandler {
public:
    static bool isDNSError(const std::exception_ptr &error);
    static QString getFriendlyErrorMessage(const std::exception_ptr &error);

    // Runs `operation` (a callable returning QCoro::Task<T>) and yields its result. A failure that
    // isDNSError accepts becomes an AppException with the friendly message; every other failure
    // passes unchanged.
    template <typename Operation>
    static auto executeWithDNSErrorHandling(Operation operation) -> std::invoke_result_t<Operation> {
        using Result = typename std::invoke_result_t<Operation>::value_type;
        std::exception_ptr failure;
        if constexpr (std::is_void_v<Result>) {
            try {
                co_await operation();
                co_return;
            } catch (...) {
                failure = std::current_exception();
            }
            rethrowMapped(failure);
        } else {
            try {
                co_return co_await operation();
            } catch (...) {
                failure = std::current_exception();
            }
            rethrowMapped(failure);
        }
    }

private:
    [[noreturn]] static void rethrowMapped(const std::exception_ptr &failure);
};

} // namespace movola

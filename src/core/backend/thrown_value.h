#pragma once

#include <QString>

#include <exception>

namespace movola {

// What the failure rules need to know of any thrown value.
//
// An "exception" is a failure the program expects and turns into a message: AppException,
// HttpFailure, PlatformError and every other std::exception - except ConfigError and
// std::logic_error with its descendants, which stand for configuration and programming errors and
// are never turned into a network message. Values that are not std::exception are not exceptions
// either.
struct ThrownValue {
    static bool isException(const std::exception_ptr &thrown);
    // What the value prints as: "Exception: <message>" for AppException, the failure's own text form
    // for HttpFailure, what() for other std::exceptions.
    static QString textForm(const std::exception_ptr &thrown);
};

} // namespace movola

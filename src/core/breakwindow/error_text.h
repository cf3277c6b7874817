#pragma once

#include <QString>

#include <exception>

namespace movola {

// How failures appear in console lines and state texts.
class ErrorText {
public:
    // The failure's text form: "Exception: <message>" for the manager's own failures, the plain
    // message for platform failures.
    static QString describe(const std::exception_ptr &error);
    // What stands for a stack trace in console lines: the failure's type.
    static QString stack(const std::exception_ptr &error);
};

} // namespace movola

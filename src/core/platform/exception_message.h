#pragma once

#include <QString>

#include <exception>

namespace movola {

// The message of a caught failure for console lines: what() of a std::exception, or
// `fallback` for anything else that was thrown.
QString exceptionMessage(const std::exception_ptr &error, const QString &fallback = QStringLiteral("unknown error"));

} // namespace movola

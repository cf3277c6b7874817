#pragma once

#include <QString>

#include <exception>

namespace movola {

// The one text form of a caught failure for console lines, state texts and crash reports: what()
// of a std::exception (the program's own failures make what() their text form, e.g.
// "Exception: <message>"), `fallback` for anything else that was thrown, "null" for no failure.
QString exceptionMessage(const std::exception_ptr &error, const QString &fallback = QStringLiteral("unknown error"));

} // namespace movola

#pragma once

#include <QString>

#include <functional>

namespace movola {

// The program's diagnostic lines: UTF-8 on standard output, one flush per line, so that the
// lines of a program that dies right after are not lost. Callers never pass a secret.
class Console {
public:
    static void line(const QString &text);

    // Tests observe the lines through a tap; the lines still reach standard output.
    using Tap = std::function<void(const QString &)>;
    static void setTap(Tap tap);
};

} // namespace movola

#pragma once

#include <QString>

namespace movola {

// A console text written as a UTF-8 literal or table entry (emoji and accents included).
inline QString u8(const char *text) {
    return QString::fromUtf8(text);
}

} // namespace movola

/*
 * Turns the return addresses of the calling thread into numbered text lines, or gives a fixed text
 * where execinfo.h is missing.
 */
#include "core/storage/call_stack.h"

#include <QStringList>

#if __has_include(<execinfo.h>)
#include <cstdlib>
#include <execinfo.h>
#define MOVOLA_HAVE_BACKTRACE 1
#endif

namespace movola {

QString currentCallStack() {
#ifdef MOVOLA_HAVE_BACKTRACE
    // Deeper stacks are cut at 48 frames, which gives at most 47 lines.
    void *frames[48];
    const int count = backtrace(frames, 48);
    char **symbols = backtrace_symbols(frames, count);
    if (symbols == nullptr) {
        return QStringLiteral("(no disponible)");
    }
    QStringList lines;
    // Frame 0 is this function.
    for (int i = 1; i < count; ++i) {
        // Numbering starts at the caller: frame 1 prints as #0.
        lines << QStringLiteral("#%1 %2").arg(i - 1).arg(QString::fromLocal8Bit(symbols[i]));
    }
    // The array and its strings are one allocation, so only the array is freed.
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
#else
    return QStringLiteral("(no disponible)");
#endif
}

} // namespace movola

/*
 * Writes each text to standard output as UTF-8 with a newline and a flush, then passes the
 * original text to the tap if one is set.
 */
#include "core/platform/console.h"

#include <cstdio>

namespace movola {

namespace {
Console::Tap &tap() {
    static Console::Tap instance;
    return instance;
}
} // namespace

void Console::line(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (tap()) {
        tap()(text);
    }
}

void Console::setTap(Tap newTap) {
    tap() = std::move(newTap);
}

} // namespace movola

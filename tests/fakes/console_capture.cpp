/*
 * Collects the lines Console passes to its tap, for tests to search by substring.
 */
#include "console_capture.h"

#include "core/platform/console.h"

namespace movola::test {

ConsoleCapture::ConsoleCapture() {
    Console::setTap([this](const QString &line) { _lines.append(line); });
}

ConsoleCapture::~ConsoleCapture() {
    // The tap captured this, so it must not outlive the object.
    Console::setTap({});
}

int ConsoleCapture::indexOf(const QString &text, int from) const {
    // A negative start counts as 0.
    for (int i = qMax(0, from); i < _lines.size(); ++i) {
        if (_lines.at(i).contains(text)) {
            return i;
        }
    }
    return -1;
}

int ConsoleCapture::count(const QString &text) const {
    return static_cast<int>(
        std::count_if(_lines.begin(), _lines.end(), [&](const QString &l) { return l.contains(text); }));
}

} // namespace movola::test

/*
 * Passes a message on as a signal unless its text is too long.
 */
#include "page_message_bridge.h"

namespace movola {

void PageMessageBridge::postMessage(const QString &text, const QString &origin) {
    // Counted in UTF-16 units: exactly 1048576 still pass.
    if (text.size() > kMaxMessageLength) {
        return;
    }
    Q_EMIT messagePosted(text, origin);
}

} // namespace movola

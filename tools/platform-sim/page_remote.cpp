/*
 * Holds at most one press: a valid id replaces one still waiting, and a refused id leaves it in
 * place.
 */
#include "page_remote.h"

#include <QRegularExpression>

namespace movola::platformsim {

bool PageRemote::queuePress(const QString &elementId) {
    static const QRegularExpression id(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!id.match(elementId).hasMatch())
        return false;
    _pending = elementId;
    return true;
}

std::optional<QString> PageRemote::take() {
    std::optional<QString> press = std::move(_pending);
    // A moved-from optional still counts as holding a value, so without the reset later calls
    // would report a press again.
    _pending.reset();
    return press;
}

} // namespace movola::platformsim

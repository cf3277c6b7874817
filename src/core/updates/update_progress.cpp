/*
 * Each setter stores the new value before emitting its signal, so slots read the current state; an
 * equal value emits nothing.
 */
#include "core/updates/update_progress.h"

namespace movola {

void UpdateProgress::setMessage(const QString &message) {
    if (message == _message) {
        return;
    }
    _message = message;
    Q_EMIT messageChanged(_message);
}

void UpdateProgress::setFraction(std::optional<double> fraction) {
    if (fraction == _fraction) {
        return;
    }
    _fraction = fraction;
    Q_EMIT fractionChanged();
}

} // namespace movola

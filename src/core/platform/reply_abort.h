#pragma once

#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>

namespace movola {

// Aborts `reply` on the next turn of the event loop, if it still exists then. For time limits:
// aborting finishes the reply, which resumes the coroutine awaiting it and ends the timer that
// fired, so it must never happen inside that timer's own signal.
inline void abortFromEventLoop(QNetworkReply *reply) {
    if (!reply) {
        return;
    }
    const QPointer<QNetworkReply> guard(reply);
    QMetaObject::invokeMethod(
        reply,
        [guard] {
            if (guard) {
                guard->abort();
            }
        },
        Qt::QueuedConnection);
}

} // namespace movola

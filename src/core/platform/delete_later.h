#pragma once

#include <QObject>

namespace movola {

// A unique_ptr deleter for QObjects that may still be inside one of their own signals when the
// owner lets go (a network reply or keychain job that just finished): they go from the event loop.
struct DeleteLater {
    void operator()(QObject *object) const {
        if (object) {
            object->deleteLater();
        }
    }
};

} // namespace movola

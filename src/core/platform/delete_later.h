#pragma once

#include <QObject>

#include <memory>

namespace movola {

// Ownership of a QObject that is deleted from the event loop, never at once: a reply or job may
// still be inside its own `finished` emission when the coroutine that awaited it resumes.
struct DeleteLater {
    void operator()(QObject *object) const {
        if (object) {
            object->deleteLater();
        }
    }
};

template <class T> using DeletedLater = std::unique_ptr<T, DeleteLater>;

} // namespace movola

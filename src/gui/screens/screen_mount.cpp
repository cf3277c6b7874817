/*
 * Checks a screen's place in its window, even while that window is hidden.
 */
#include "gui/screens/screen_mount.h"

#include <QWidget>

namespace movola {

bool isMounted(const QWidget *screen) {
    return screen && screen->window() != screen && screen->isVisibleTo(screen->window());
}

} // namespace movola

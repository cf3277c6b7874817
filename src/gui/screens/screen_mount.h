#pragma once

class QWidget;

namespace movola {

// A screen is "mounted" while it exists and is shown inside its window; a coroutine that touches a
// screen asks this after every wait and stops when it is no longer so.
bool isMounted(const QWidget *screen);

} // namespace movola

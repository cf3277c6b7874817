#pragma once

#include <QtGlobal>

namespace movola::test {

// Closes a top-level X11 window the way a window manager does when the user clicks its close
// button: a WM_DELETE_WINDOW message to the window's owner. True once the X server has taken the
// message; false when it cannot be sent.
class WindowCloser {
public:
    static bool isSupported();
    static bool requestClose(quint64 window);
};

} // namespace movola::test

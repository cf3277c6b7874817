#pragma once

#include <QString>

namespace movola {

// The scripts that the break window manager runs in the break page (resources of this library).
class BridgeScripts {
public:
    static QString overflowFix();
    static QString postponeBridge();
    static QString logoutButton();
    // The reduced logout button, tried once when the full script could not be run.
    static QString logoutButtonRetry();
    // The sound switch, showing `enabled`.
    static QString soundToggle(bool enabled);
    static QString focusWindow();

private:
    static QString load(const char *name);
};

} // namespace movola

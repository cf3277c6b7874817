#pragma once

#include <QByteArray>

namespace movola {

// The web engine's command line for a break page: one page, one renderer process, and where the
// machine renders in software anyway, no separate GPU process (its work, software compositing,
// runs in the host). Flags already in QTWEBENGINE_CHROMIUM_FLAGS are kept, and win: a person or a
// test that set a flag gets it.
class EngineFlags {
public:
    static constexpr auto kVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

    static QByteArray forBreakPage(const QByteArray &existing, bool softwareRendering);
    // No GPU render node to draw with (a virtual display, a server, a VM without 3D): the engine
    // would fall back to software in a process of its own.
    static bool rendersInSoftware();
    // Sets the variable for the engine, before it starts.
    static void apply();
};

} // namespace movola

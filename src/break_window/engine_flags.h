#pragma once

#include <QByteArray>

namespace movola {

// The web engine's command line for a break page: one page, one renderer process. Flags already
// in QTWEBENGINE_CHROMIUM_FLAGS are kept, and win: a person or a test that set a flag gets it.
class EngineFlags {
public:
    static constexpr auto kVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

    static QByteArray forBreakPage(const QByteArray &existing);
    // Sets the variable for the engine, before it starts.
    static void apply();
};

} // namespace movola

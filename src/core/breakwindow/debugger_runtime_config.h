#pragma once

#include <QString>

namespace movola {

// Runtime switches for diagnosing the break window. Nothing depends on them yet.
struct DebuggerRuntimeConfig {
    bool safeWebviewModeEnabled = false;

    QString toLogLine() const {
        return QStringLiteral("safeWebviewModeEnabled=") +
               (safeWebviewModeEnabled ? QStringLiteral("true") : QStringLiteral("false"));
    }
    bool operator==(const DebuggerRuntimeConfig &) const = default;
};

} // namespace movola

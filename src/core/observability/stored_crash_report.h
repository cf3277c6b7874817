#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace movola {

// A crash report as CrashReportFile left it, read back at the next start. The file may be cut
// short (the process died while writing it) or damaged: whatever can be read is kept.
struct StoredCrashReport {
    // "platform" or "quillon_framework".
    QString kind;
    QString message;
    QString stack;
    std::optional<QDateTime> capturedAtUtc;
    // The device and session diagnostics of the crashed process, when they could be read.
    std::optional<nlohmann::ordered_json> diagnostics;

    // Nothing when the text is not a crash report at all (wrong first line, unknown kind).
    static std::optional<StoredCrashReport> parse(const QByteArray &text);

    // The diagnostics object of the crash event: the stored diagnostics (or `fallback`, freshly
    // collected, when they were unreadable) with the crash's own time and error.
    nlohmann::ordered_json eventDiagnostics(const nlohmann::ordered_json &fallback) const;
    // "crash[<kind>]: <message>", the message every crash event carries.
    QString eventMessage() const;
};

} // namespace movola

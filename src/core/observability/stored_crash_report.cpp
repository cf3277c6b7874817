/*
 * Turns the text of a saved crash report back into a struct and builds the diagnostics and message
 * of a crash event from it. The text is a fixed first line, then key=value lines, then a "stack:"
 * line after which everything is the stack. A value that cannot be read is skipped and its field
 * stays empty, but a report without a known kind is rejected as a whole.
 */
#include "core/observability/stored_crash_report.h"

#include "core/observability/crash_report_file.h"

#include <QList>
#include <QTimeZone>

namespace movola {

namespace {

using json = nlohmann::ordered_json;

const QByteArray kStackLine = QByteArrayLiteral("stack:");

bool knownKind(const QString &kind) {
    return kind == QLatin1String("platform") || kind == QLatin1String("quillon_framework");
}

} // namespace

std::optional<StoredCrashReport> StoredCrashReport::parse(const QByteArray &text) {
    qsizetype lineEnd = text.indexOf('\n');
    // Without a line break the whole text is compared. A file holding only the first line passes
    // here and is rejected at the end for its empty kind.
    if (text.left(lineEnd < 0 ? text.size() : lineEnd) != CrashReportFile::kFirstLine) {
        return std::nullopt;
    }
    StoredCrashReport report;
    qsizetype position = lineEnd < 0 ? text.size() : lineEnd + 1;
    while (position < text.size()) {
        lineEnd = text.indexOf('\n', position);
        const QByteArray line = text.mid(position, (lineEnd < 0 ? text.size() : lineEnd) - position);
        position = lineEnd < 0 ? text.size() : lineEnd + 1;
        if (line == kStackLine) {
            // The stack runs to the end of the text, line breaks and '=' signs included, so keys
            // written after the marker would not be read.
            report.stack = QString::fromUtf8(text.mid(position)).trimmed();
            break;
        }
        const qsizetype equals = line.indexOf('=');
        // Skips lines with no '=' or with an empty key. Only the first '=' splits: "message=a=b"
        // gives the value "a=b".
        if (equals <= 0) {
            continue;
        }
        const QByteArray key = line.left(equals);
        const QByteArray value = line.mid(equals + 1);
        if (key == "kind") {
            report.kind = QString::fromUtf8(value);
        } else if (key == "message") {
            report.message = QString::fromUtf8(value);
        } else if (key == "time_ms") {
            bool ok = false;
            const qint64 milliseconds = value.toLongLong(&ok);
            // Zero, negative or unreadable times leave the field unset, and eventDiagnostics()
            // then takes the fallback's time.
            if (ok && milliseconds > 0) {
                report.capturedAtUtc = QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc());
            }
        } else if (key == "diagnostics") {
            // With exceptions turned off, broken JSON gives a discarded value, which is not an
            // object, so a line cut short leaves the diagnostics unset.
            const json parsed = json::parse(value.toStdString(), nullptr, false);
            if (parsed.is_object()) {
                report.diagnostics = parsed;
            }
        }
    }
    if (!knownKind(report.kind)) {
        return std::nullopt;
    }
    return report;
}

json StoredCrashReport::eventDiagnostics(const json &fallback) const {
    // One source is chosen for all sections: a section missing from the stored diagnostics is not
    // filled in from the fallback.
    const json &source = diagnostics ? *diagnostics : fallback;
    json result;
    if (capturedAtUtc) {
        result["captured_at_utc"] = capturedAtUtc->toString(Qt::ISODateWithMs).toStdString();
    } else if (fallback.contains("captured_at_utc")) {
        result["captured_at_utc"] = fallback["captured_at_utc"];
    }
    // Other keys of the source are dropped, and the ordered JSON type keeps the sections in this
    // order.
    for (const char *key : {"app", "runtime", "os", "device", "session"}) {
        if (source.contains(key)) {
            result[key] = source[key];
        }
    }
    json error;
    error["kind"] = kind.toStdString();
    if (!message.isEmpty()) {
        error["message"] = message.toStdString();
    }
    if (!stack.isEmpty()) {
        error["stack"] = stack.toStdString();
    }
    result["error"] = std::move(error);
    return result;
}

QString StoredCrashReport::eventMessage() const {
    return QStringLiteral("crash[") + kind + QStringLiteral("]: ") + message;
}

} // namespace movola

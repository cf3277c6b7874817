/*
 * Replays stored reports into the log intake one at a time, in file-name order. Each file is
 * parsed, topped up with freshly collected diagnostics if it carries none, and posted through the
 * client's deliver(), whose answer is awaited before the next file is opened. The first refusal
 * ends the run.
 */
#include "core/observability/crash_report_shipper.h"

#include "core/observability/crash_report_file.h"
#include "core/observability/stored_crash_report.h"
#include "core/platform/console.h"

#include <QDir>
#include <QFile>

namespace movola {

CrashReportShipper::CrashReportShipper(CrashDiagnosticsCollector &collector, DatadogLogClient *client)
    : _collector(&collector), _client(client) {}

QCoro::Task<int> CrashReportShipper::shipStored(QString folder) {
    int shipped = 0;
    if (!_client || folder.isEmpty()) {
        co_return shipped;
    }
    const QDir dir(folder);
    // Empty when this process is not armed, so it then matches no entry; otherwise the comparison
    // below leaves this process's own report file alone.
    const QString own = CrashReportFile::path();
    const QStringList names = dir.entryList({QStringLiteral("*") + QLatin1String(CrashReportFile::kSuffix)},
                                            QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (path == own) {
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const std::optional<StoredCrashReport> report = StoredCrashReport::parse(file.read(kMaxReportBytes));
        file.close();
        if (!report) {
            Console::line(QStringLiteral("⚠️ [CrashReporter] Informe de fallo ilegible descartado: ") + name);
            QFile::remove(path);
            continue;
        }
        const nlohmann::ordered_json fallback =
            report->diagnostics ? nlohmann::ordered_json::object() : _collector->collectNow(report->kind, {});
        // The client may have been destroyed while an earlier report was being awaited; the
        // QPointer is then null.
        if (!_client) {
            co_return shipped;
        }
        const bool accepted = co_await _client->deliver(report->eventMessage(), QStringLiteral("error"), std::nullopt,
                                                        report->eventDiagnostics(fallback));
        if (!accepted) {
            // The intake is out of reach or refuses: every report waits for the next start.
            Console::line(QStringLiteral("⚠️ [CrashReporter] Informe de fallo no enviado; queda guardado: ") +
                          name);
            // With three reports and the second refused, this returns 1 and leaves the second and
            // third on disk.
            co_return shipped;
        }
        QFile::remove(path);
        ++shipped;
    }
    co_return shipped;
}

} // namespace movola

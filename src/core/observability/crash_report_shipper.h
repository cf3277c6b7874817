#pragma once

#include "core/observability/crash_diagnostics_collector.h"
#include "core/observability/datadog_log_client.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

namespace movola {

// Ships the crash reports that earlier processes left in the crash report folder, as the same
// crash events CrashReporter sends, each in its own post. A report is removed once the intake
// accepted it and kept when it did not (the next start tries again); a file that is not a crash
// report is removed without sending. Without a log client nothing is read.
class CrashReportShipper {
public:
    CrashReportShipper(CrashDiagnosticsCollector &collector, DatadogLogClient *client);

    // The number of reports the intake accepted.
    QCoro::Task<int> shipStored(QString folder);

    // What is read of one file at most: a report is a few kilobytes.
    static constexpr qint64 kMaxReportBytes = 1024 * 1024;

private:
    CrashDiagnosticsCollector *_collector;
    QPointer<DatadogLogClient> _client;
};

} // namespace movola

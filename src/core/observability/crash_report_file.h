#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>

namespace movola {

// The crash report that outlives its process. A fatal end (a fatal Qt message, std::terminate, a
// fatal signal) cannot wait for the log client's next post, so the report goes to a per-user file
// first, and the next start ships it (CrashReportShipper).
//
//   CrashReportFile::arm(folder, diagnostics);  // once the log client exists
//   CrashReportFile::installSignalHandlers();
//   ... CrashReportFile::setDiagnostics(...) whenever the session changes ...
//
// Everything a fatal signal needs (the file's path, the diagnostics text) is prepared while the
// program runs, so that the signal handler only calls open/write/close. The first fatal end of a
// process writes the file; a later one (abort() after std::terminate) leaves it alone. Process-wide.
//
// The file, one value per line ("stack:" runs to the end of the file):
//   movola-crash-report 1
//   kind=<platform|quillon_framework>
//   time_ms=<milliseconds since the epoch>
//   diagnostics=<the device and session diagnostics, JSON on one line>
//   message=<the error's text on one line>
//   stack:
//   <frames>
class CrashReportFile {
public:
    static constexpr const char *kFirstLine = "movola-crash-report 1";
    static constexpr const char *kSuffix = ".report";

    // `<movolaDataDir>/crash-reports`.
    static QString folderUnder(const QString &movolaDataDir);

    // Creates `folder` owner-only and makes this process write its report to
    // "crash-<pid>-<start ms>.report" in it. False when the folder cannot be made.
    static bool arm(const QString &folder, const nlohmann::ordered_json &diagnostics);
    // Stops writing reports (tests; the signal handlers stay and only re-raise).
    static void disarm();
    static bool isArmed();
    // This process's report file, or empty when not armed.
    static QString path();

    // The device and session diagnostics a later report carries (without its time and error).
    static void setDiagnostics(const nlohmann::ordered_json &diagnostics);

    // Writes the report unless one was written already. Allocates (the texts are converted to
    // UTF-8): for the terminate and fatal-message handlers, not for signal handlers.
    static void record(const char *kind, const QString &message, const QString &stack);

    // SIGSEGV, SIGABRT, SIGBUS, SIGFPE and SIGILL: write the report, then die of the signal with
    // its default action, on an alternate stack so that a stack overflow is reported too.
    static void installSignalHandlers();

    // The writer itself: async-signal-safe (open, write, close; no allocation). With `signalStack`
    // the current frames are written after `stack`, straight from the platform's backtrace.
    static void write(const char *kind, const char *message, std::size_t messageLength, const char *stack,
                      std::size_t stackLength, bool signalStack);
};

} // namespace movola

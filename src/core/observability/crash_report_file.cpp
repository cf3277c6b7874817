#include "core/observability/crash_report_file.h"

#include "core/platform/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <execinfo.h>
#endif
#endif

namespace movola {

namespace {

// Everything below is written while the program runs and only read by the writer, which may run
// inside a signal handler: fixed buffers, no allocation.
char reportPath[4096];
std::atomic<bool> armed{false};
std::atomic_flag written = ATOMIC_FLAG_INIT;

// Two buffers, so that a refresh never changes the text a crashing thread is reading.
constexpr std::size_t kDiagnosticsCapacity = 16 * 1024;
char diagnosticsText[2][kDiagnosticsCapacity];
std::size_t diagnosticsLength[2] = {0, 0};
std::atomic<int> activeDiagnostics{0};

#if defined(Q_OS_UNIX)

void writeAll(int fd, const char *data, std::size_t length) {
    while (length > 0) {
        const ssize_t done = ::write(fd, data, length);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += done;
        length -= static_cast<std::size_t>(done);
    }
}

void writeText(int fd, const char *text) {
    writeAll(fd, text, std::strlen(text));
}

// Decimal digits of `value` into `buffer` (at least 24 bytes); returns the length.
std::size_t formatDecimal(char *buffer, long long value) {
    char digits[24];
    std::size_t count = 0;
    const bool negative = value < 0;
    unsigned long long rest = negative ? 0ull - static_cast<unsigned long long>(value) : value;
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    std::size_t length = 0;
    if (negative) {
        buffer[length++] = '-';
    }
    while (count > 0) {
        buffer[length++] = digits[--count];
    }
    return length;
}

// The message on one line: line breaks become spaces.
void writeOneLine(int fd, const char *text, std::size_t length) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            writeAll(fd, text + start, i - start);
            writeAll(fd, " ", 1);
            start = i + 1;
        }
    }
    writeAll(fd, text + start, length - start);
}

const char *signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return "signal";
    }
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Room for the handler when the crash is a stack overflow.
alignas(16) char alternateStack[64 * 1024];

void onFatalSignal(int signal) {
    const int savedErrno = errno;
    char message[64];
    std::size_t length = 0;
    const auto append = [&](const char *text) {
        const std::size_t n = std::min(std::strlen(text), sizeof(message) - 1 - length);
        std::memcpy(message + length, text, n);
        length += n;
    };
    append("Fatal signal ");
    char number[24];
    const std::size_t digits = formatDecimal(number, signal);
    number[digits] = '\0';
    append(number);
    append(" (");
    append(signalName(signal));
    append(")");
    message[length] = '\0';
    CrashReportFile::write("platform", message, length, "", 0, true);
    errno = savedErrno;
    // The handler was installed with SA_RESETHAND, so the default action is back: the signal
    // raised here waits until the handler returns and then ends the process as a signal death
    // (a fault re-executes its instruction and ends it the same way).
    raise(signal);
}

#endif

} // namespace

QString CrashReportFile::folderUnder(const QString &movolaDataDir) {
    return QDir(movolaDataDir).filePath(QStringLiteral("crash-reports"));
}

bool CrashReportFile::arm(const QString &folder, const nlohmann::ordered_json &diagnostics) {
    if (!AppPaths::ensurePrivateDir(folder)) {
        return false;
    }
    const QString name = QStringLiteral("crash-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')) +
                         QLatin1String(kSuffix);
    const QByteArray encoded = QFile::encodeName(QDir(folder).filePath(name));
    if (encoded.size() >= static_cast<qsizetype>(sizeof(reportPath))) {
        return false;
    }
    armed = false;
    std::memcpy(reportPath, encoded.constData(), static_cast<std::size_t>(encoded.size()) + 1);
    setDiagnostics(diagnostics);
#if defined(Q_OS_UNIX) && defined(__GLIBC__)
    // The first backtrace() loads the unwinder, which allocates: never let that happen in a handler.
    void *frame[1];
    backtrace(frame, 1);
#endif
    armed = true;
    return true;
}

void CrashReportFile::disarm() {
    armed = false;
}

bool CrashReportFile::isArmed() {
    return armed;
}

QString CrashReportFile::path() {
    return armed ? QFile::decodeName(reportPath) : QString();
}

void CrashReportFile::setDiagnostics(const nlohmann::ordered_json &diagnostics) {
    std::string text;
    try {
        text = diagnostics.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (...) {
    }
    // Too large to keep: the next start collects the diagnostics afresh.
    if (text.size() >= kDiagnosticsCapacity) {
        text.clear();
    }
    const int next = 1 - activeDiagnostics.load();
    std::memcpy(diagnosticsText[next], text.data(), text.size());
    diagnosticsLength[next] = text.size();
    activeDiagnostics = next;
}

void CrashReportFile::record(const char *kind, const QString &message, const QString &stack) {
    if (!armed) {
        return;
    }
    const QByteArray messageText = message.toUtf8();
    const QByteArray stackText = stack.toUtf8();
    write(kind, messageText.constData(), static_cast<std::size_t>(messageText.size()), stackText.constData(),
          static_cast<std::size_t>(stackText.size()), false);
}

void CrashReportFile::installSignalHandlers() {
#if defined(Q_OS_UNIX)
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof(alternateStack);
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (const int signal : kFatalSignals) {
        sigaction(signal, &action, nullptr);
    }
#endif
}

void CrashReportFile::write(const char *kind, const char *message, std::size_t messageLength, const char *stack,
                            std::size_t stackLength, bool signalStack) {
#if defined(Q_OS_UNIX)
    if (!armed.load() || written.test_and_set()) {
        return;
    }
    const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    writeText(fd, kFirstLine);
    writeText(fd, "\nkind=");
    writeText(fd, kind);
    // The crash's instant from the system clock: the program's clock is not safe to call here.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char number[24];
    writeText(fd, "\ntime_ms=");
    writeAll(fd, number, formatDecimal(number, static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000));
    const int active = activeDiagnostics.load();
    writeText(fd, "\ndiagnostics=");
    writeAll(fd, diagnosticsText[active], diagnosticsLength[active]);
    writeText(fd, "\nmessage=");
    writeOneLine(fd, message, messageLength);
    writeText(fd, "\nstack:\n");
    writeAll(fd, stack, stackLength);
#if defined(__GLIBC__)
    if (signalStack) {
        void *frames[64];
        const int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
    }
#endif
    fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(kind);
    Q_UNUSED(message);
    Q_UNUSED(messageLength);
    Q_UNUSED(stack);
    Q_UNUSED(stackLength);
    Q_UNUSED(signalStack);
#endif
}

} // namespace movola

/*
 * Routes failures that nothing else caught to one process-wide handler, and prints them when that
 * handler is missing, declines or throws. Two paths lead in: an exception leaving a detached
 * coroutine, caught by guarded(), and std::terminate once installTerminateHandler() has run. Both
 * end in dispatch(), which first moves to the application's thread when an application object
 * exists. The terminate path also writes the crash report file before it dispatches.
 */
#include "core/observability/platform_error_hook.h"

#include "core/observability/crash_report_file.h"
#include "core/platform/console.h"
#include "core/platform/exception_message.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#if defined(__GLIBC__)
#include <execinfo.h>
#endif

#include <cstdlib>

namespace movola {

namespace {

const QString kUnknownError = QStringLiteral("Unknown error");

// Built on first use, so a handler can be set even while other static objects are still being
// initialised.
PlatformErrorHook::Handler &currentHandler() {
    static PlatformErrorHook::Handler handler;
    return handler;
}

std::terminate_handler previousTerminate = nullptr;
bool terminateInstalled = false;
// True while the handler runs on this thread. A failure dispatched from inside the handler then
// goes straight to the default handling instead of recursing.
thread_local bool dispatching = false;

[[noreturn]] void onTerminate() {
    // A second entry, such as a terminate raised while the first one is being reported, skips the
    // reporting and goes on to end the process.
    static bool entered = false;
    if (!entered) {
        entered = true;
        try {
            const std::exception_ptr current = std::current_exception();
            const QString error = current ? exceptionMessage(current, kUnknownError)
                                          : QStringLiteral("terminate called without an active exception");
            const QString stack = PlatformErrorHook::currentStack();
            // The process ends right after: the report goes to its file before anything is queued.
            CrashReportFile::record("platform", error, stack);
            PlatformErrorHook::dispatch(error, stack);
        } catch (...) {
        }
    }
    if (previousTerminate) {
        previousTerminate();
    }
    // Reached when there was no earlier handler or it returned; a terminate handler must not
    // return.
    std::abort();
}

// Taking the task by value keeps it alive in this coroutine's frame. The exception is dispatched
// after the catch block, so the handler does not run while it is still being handled.
QCoro::Task<> guarded(QCoro::Task<> task) {
    std::exception_ptr failure;
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        PlatformErrorHook::dispatch(failure);
    }
}

} // namespace

PlatformErrorHook::Handler PlatformErrorHook::handler() {
    return currentHandler();
}

void PlatformErrorHook::setHandler(Handler handler) {
    currentHandler() = std::move(handler);
}

void PlatformErrorHook::defaultHandling(const QString &error, const QString &stack) {
    QString text = QStringLiteral("⛔ [Platform] Error no controlado: ") + error;
    if (!stack.isEmpty()) {
        text += QLatin1Char('\n') + stack;
    }
    Console::line(text);
}

void PlatformErrorHook::dispatch(const QString &error, const QString &stack) {
    QCoreApplication *app = QCoreApplication::instance();
    // From another thread the failure is queued with copies of both texts, and this call returns
    // before it is handled. Without an application object it is handled on the calling thread.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [error, stack] { dispatch(error, stack); }, Qt::QueuedConnection);
        return;
    }
    bool handled = false;
    if (!dispatching) {
        dispatching = true;
        try {
            // The local copy keeps the callable alive if the handler calls setHandler() while it
            // runs. A throw leaves `handled` false, so the failure is still printed.
            if (const Handler handler = currentHandler()) {
                handled = handler(error, stack);
            }
        } catch (...) {
        }
        dispatching = false;
    }
    if (!handled) {
        defaultHandling(error, stack);
    }
}

void PlatformErrorHook::dispatch(const std::exception_ptr &error, const QString &stack) {
    dispatch(exceptionMessage(error, kUnknownError), stack);
}

void PlatformErrorHook::installTerminateHandler() {
    if (terminateInstalled) {
        return;
    }
    // Without this flag a second call would save onTerminate as its own predecessor, and it would
    // then call itself without end.
    terminateInstalled = true;
    previousTerminate = std::set_terminate(onTerminate);
}

QString PlatformErrorHook::currentStack() {
#if defined(__GLIBC__)
    void *frames[64];
    const int count = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, count);
    if (!symbols) {
        return {};
    }
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines << QStringLiteral("#%1 ").arg(i) + QString::fromLocal8Bit(symbols[i]);
    }
    // backtrace_symbols() returns a single allocated block, so only the array is freed and not the
    // strings in it.
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
#else
    return {};
#endif
}

void spawnDetached(QCoro::Task<> task) {
    // The returned task object is dropped at once: a QCoro task starts running when called and
    // carries on without it.
    guarded(std::move(task));
}

} // namespace movola

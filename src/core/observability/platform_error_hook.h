#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace movola {

// The process-wide last-resort handler of failures that escape asynchronous code: an exception
// leaving a detached coroutine task, or an unexpected termination. The handler answers whether it
// handled the failure; when it did not (or there is none), the default handling prints it.
class PlatformErrorHook {
public:
    using Handler = std::function<bool(const QString &error, const QString &stack)>;

    static Handler handler();
    static void setHandler(Handler handler);

    static void dispatch(const QString &error, const QString &stack);
    static void dispatch(const std::exception_ptr &error, const QString &stack = {});

    // std::set_terminate: hands the failure to dispatch(), then to the terminate handler that was
    // installed before (which ends the process). Installs once per process.
    static void installTerminateHandler();

    // The current call stack where the platform can tell, else empty.
    static QString currentStack();

    static void defaultHandling(const QString &error, const QString &stack);
};

// Starts `task` without awaiting it. A failure escaping it goes to PlatformErrorHook instead of
// vanishing with the task.
void spawnDetached(QCoro::Task<> task);

} // namespace movola

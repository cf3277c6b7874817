/*
 * Funnels critical and fatal Qt messages, and exceptions escaping event delivery, into one
 * replaceable handler. Both paths fill a FrameworkErrorDetails and pass it to report(), which
 * moves to the application's thread if needed and then calls the current handler. The handler slot
 * and the Qt hook state are shared by the whole process, while the guard against nested reports is
 * kept per thread.
 */
#include "core/observability/framework_error_hook.h"

#include "core/observability/crash_report_file.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/console.h"
#include "core/platform/exception_message.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QThread>

#include <exception>

namespace movola {

namespace {

// A local static is built on first use, so the slot already holds presentError however early it is
// asked for.
FrameworkErrorHook::Handler &currentHandler() {
    static FrameworkErrorHook::Handler handler = &FrameworkErrorHook::presentError;
    return handler;
}

QtMessageHandler previousQtHandler = nullptr;
bool qtHookInstalled = false;
thread_local bool reporting = false;

void qtMessageHook(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtFatalMsg) {
        // Qt aborts right after this hook: the queued crash event would never leave.
        CrashReportFile::record("quillon_framework", message, PlatformErrorHook::currentStack());
    }
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        FrameworkErrorDetails details;
        details.exception = message;
        details.library = QStringLiteral("qt message");
        // Gives, for example, "critical main.cpp:42 (default)". Qt leaves the file null in builds
        // without message context, hence the fallback.
        details.context = QStringLiteral("%1 %2:%3 (%4)")
                              .arg(type == QtFatalMsg ? QStringLiteral("fatal") : QStringLiteral("critical"),
                                   QString::fromUtf8(context.file ? context.file : "?"))
                              .arg(context.line)
                              .arg(QString::fromUtf8(context.category ? context.category : "default"));
        details.silent = true;
        FrameworkErrorHook::report(details);
    }
    if (previousQtHandler) {
        previousQtHandler(type, context, message);
    }
}

QString describeDelivery(QObject *receiver, QEvent *event) {
    QString text = QStringLiteral("event type %1").arg(event ? static_cast<int>(event->type()) : -1);
    if (receiver) {
        text += QStringLiteral(" to ") + QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty()) {
            text += QStringLiteral(" \"") + receiver->objectName() + QLatin1Char('"');
        }
    }
    return text;
}

} // namespace

QString FrameworkErrorDetails::toString() const {
    QString text = exception;
    if (!context.isEmpty()) {
        text += QStringLiteral(" (") + library + QStringLiteral(": ") + context + QLatin1Char(')');
    }
    return text;
}

FrameworkErrorHook::Handler FrameworkErrorHook::handler() {
    return currentHandler();
}

void FrameworkErrorHook::setHandler(Handler handler) {
    currentHandler() = std::move(handler);
}

void FrameworkErrorHook::presentError(const FrameworkErrorDetails &details) {
    if (details.silent) {
        return;
    }
    QString text =
        QStringLiteral("⛔ [Framework] Error capturado (") + details.library + QStringLiteral("): ") + details.exception;
    if (!details.context.isEmpty()) {
        text += QStringLiteral(" | ") + details.context;
    }
    if (details.stack && !details.stack->isEmpty()) {
        text += QLatin1Char('\n') + *details.stack;
    }
    Console::line(text);
}

void FrameworkErrorHook::report(const FrameworkErrorDetails &details) {
    QCoreApplication *app = QCoreApplication::instance();
    // The queued call runs later from the event loop, so the lambda owns a copy of the details.
    // Without an application object the handler runs on the calling thread.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [details] { report(details); }, Qt::QueuedConnection);
        return;
    }
    // A handler that itself logs a critical Qt message comes back here through qtMessageHook;
    // dropping that nested report prevents endless recursion.
    if (reporting) {
        return;
    }
    reporting = true;
    try {
        // Calls a copy, so a handler that replaces itself through setHandler() is not destroyed
        // while it runs.
        if (const Handler handler = currentHandler()) {
            handler(details);
        }
    } catch (...) {
    }
    // Reached even when the handler throws, because the catch swallows it; a flag left set would
    // make this thread drop its later reports.
    reporting = false;
}

void FrameworkErrorHook::installQtMessageHook() {
    // A second installation would store qtMessageHook as its own predecessor, and a message would
    // then recurse without end.
    if (qtHookInstalled) {
        return;
    }
    qtHookInstalled = true;
    previousQtHandler = qInstallMessageHandler(qtMessageHook);
}

bool FrameworkErrorHook::deliverEvent(const std::function<bool()> &deliver, QObject *receiver, QEvent *event) {
    FrameworkErrorDetails details;
    details.library = QStringLiteral("event delivery");
    try {
        return deliver();
    } catch (...) {
        details.exception = exceptionMessage(std::current_exception(), QStringLiteral("Unknown error"));
    }
    details.context = describeDelivery(receiver, event);
    report(details);
    return false;
}

} // namespace movola

#pragma once

#include <QString>

#include <functional>
#include <optional>

class QEvent;
class QObject;

namespace movola {

// A failure that the UI framework caught: an exception that escaped the delivery of an event, or a
// critical or fatal Qt message.
struct FrameworkErrorDetails {
    // The error's text.
    QString exception;
    std::optional<QString> stack;
    // Where it was caught ("event delivery", "qt message").
    QString library;
    // What was going on (receiver and event, or the message's source).
    QString context;
    // Already written out by the framework itself (Qt messages); presentError leaves it alone.
    bool silent = false;

    QString toString() const;
};

// The process-wide handler of framework errors, like a toolkit's "on error" slot: the initial
// handler presents the error on the console; start-up chains the crash reporter in front of it.
// Handlers run on the UI thread; failures from other threads are handed over to it.
class FrameworkErrorHook {
public:
    using Handler = std::function<void(const FrameworkErrorDetails &)>;

    static Handler handler();
    static void setHandler(Handler handler);

    // The framework's usual output of an error.
    static void presentError(const FrameworkErrorDetails &details);

    // Hands `details` to the current handler; never throws, and an error raised while handling one
    // is not handled again.
    static void report(const FrameworkErrorDetails &details);

    // Routes critical and fatal Qt messages to report(), then to the message handler that was
    // installed before (every message still reaches it). Installs once per process.
    static void installQtMessageHook();

    // For QCoreApplication::notify overrides: runs `deliver` and turns an exception escaping it into
    // a framework error; the event then counts as not handled.
    static bool deliverEvent(const std::function<bool()> &deliver, QObject *receiver, QEvent *event);
};

} // namespace movola

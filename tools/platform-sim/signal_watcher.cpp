/*
 * Carries SIGTERM and SIGINT out of signal context into the Qt event loop: the handler writes a
 * byte to a socket pair, and a notifier on the other end reads it and emits stopRequested.
 */
#include "signal_watcher.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace movola::platformsim {

#ifdef Q_OS_UNIX
namespace {

// Global because a signal handler receives no object pointer; index 0 is read, index 1 written.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    // Only async-signal-safe work here: one byte into the pipe, read by the event loop.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace
#endif

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent) {
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    _notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const auto count = ::read(signalPipe[0], &byte, 1);
        emit stopRequested();
    });
    // Handlers go in last, once the pair and its reader exist. SA_RESTART lets interrupted system
    // calls resume instead of failing with EINTR.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
#endif
}

SignalWatcher::~SignalWatcher() {
#ifdef Q_OS_UNIX
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
#endif
}

} // namespace movola::platformsim

#include "core/breaksystem/break_window_warmup.h"

#include "core/breakwindow/webview_manager.h"
#include "core/platform/clock.h"

namespace movola {

BreakWindowWarmup::BreakWindowWarmup(Clock &clock, WebviewManager &webviewManager, QObject *parent)
    : QObject(parent), _clock(clock), _webviewManager(webviewManager) {}

BreakWindowWarmup::~BreakWindowWarmup() {
    cancel();
}

void BreakWindowWarmup::onBreakArmed(const QDateTime &dueAt) {
    stopTimer();
    const QDateTime warmAt = dueAt.addSecs(-kLead.count());
    if (warmAt <= _clock.now()) {
        warm();
        return;
    }
    // Prepared for a break that has moved further away: the browser would sit idle until then.
    if (_warm) {
        _warm = false;
        _webviewManager.releasePreparedBreakWebView();
    }
    _timer = _clock.createTimer();
    _timer->setSingleShot(true);
    connect(_timer.get(), &Timer::timeout, this, [this] {
        stopTimer();
        warm();
    });
    // On the wall clock, like the break's own timer: a suspend or a clock change moves both alike.
    _timer->startAt(warmAt);
}

void BreakWindowWarmup::cancel() {
    stopTimer();
    if (_warm) {
        _warm = false;
        _webviewManager.releasePreparedBreakWebView();
    }
}

void BreakWindowWarmup::warm() {
    _warm = true;
    _webviewManager.prepareBreakWebView();
}

void BreakWindowWarmup::stopTimer() {
    if (_timer) {
        _timer->stop();
        // The timer may be the one whose timeout runs right now.
        _timer.release()->deleteLater();
    }
}

} // namespace movola

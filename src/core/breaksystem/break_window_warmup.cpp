#include "core/breaksystem/break_window_warmup.h"

#include "core/breakwindow/webview_manager.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/clock.h"
#include "core/scheduling/audio_service.h"

#include <QPointer>

namespace movola {

BreakWindowWarmup::BreakWindowWarmup(Clock &clock, WebviewManager &webviewManager, AudioService &audio,
                                     SoundWanted soundWanted, QObject *parent)
    : QObject(parent), _clock(clock), _webviewManager(webviewManager), _audio(audio),
      _soundWanted(std::move(soundWanted)) {}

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
    release();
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
    release();
}

void BreakWindowWarmup::warm() {
    _warm = true;
    ++_generation;
    _webviewManager.prepareBreakWebView();
    if (_soundWanted) {
        spawnDetached(prepareSound());
    }
}

void BreakWindowWarmup::release() {
    if (!_warm) {
        return;
    }
    _warm = false;
    ++_generation;
    _webviewManager.releasePreparedBreakWebView();
    _audio.releasePreparedBreakSound();
}

QCoro::Task<> BreakWindowWarmup::prepareSound() {
    QPointer<BreakWindowWarmup> self(this);
    const quint64 generation = _generation;
    const bool wanted = co_await _soundWanted();
    if (self && wanted && _warm && _generation == generation) {
        _audio.prepareBreakSound();
    }
}

void BreakWindowWarmup::stopTimer() {
    if (_timer) {
        _timer->stop();
        // The timer may be the one whose timeout runs right now.
        _timer.release()->deleteLater();
    }
}

} // namespace movola

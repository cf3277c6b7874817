#include "core/scheduling/break_scheduler.h"
#include "core/platform/exception_message.h"

#include "core/observability/platform_error_hook.h"
#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/storage/instant.h"

#include <QPointer>

// Tasks are created as named objects before they are awaited: GCC 12 mishandles the lifetime of
// some temporaries inside a co_await expression.

#include <stdexcept>

namespace movola {

namespace {

// A std::logic_error is a programming error: it is not handled where breaks are scheduled.
bool isProgrammingError(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::logic_error &) {
        return true;
    } catch (...) {
        return false;
    }
}

QString metaText(const std::optional<QString> &meta) {
    return meta ? *meta : QStringLiteral("null");
}

} // namespace

BreakScheduler::BreakScheduler(PendingBreakSource &agenda, Clock &clock, OnBreakTriggered onBreakTriggered,
                               QObject *parent)
    : QObject(parent), _agenda(agenda), _clock(clock), _onBreakTriggered(std::move(onBreakTriggered)) {
    connect(&_clock, &Clock::wallClockJumped, this, &BreakScheduler::_onWallClockJumped);
}

BreakScheduler::~BreakScheduler() {
    ++_generation;
    _cancelTimer();
}

void BreakScheduler::start() {
    Console::line(QStringLiteral("🚀 [BreakScheduler] Iniciando scheduler..."));
    Console::line(QStringLiteral("🚀 [BreakScheduler] Callback configurado: ") +
                  (_onBreakTriggered ? QStringLiteral("true") : QStringLiteral("false")));
    _cancelTimer();
    ++_generation;
    _running = true;
    if (_executing) {
        // The break being handled finishes first; its pass then reads the agenda afresh.
        return;
    }
    _launch(_pass(_generation, std::nullopt));
}

void BreakScheduler::stop() {
    Console::line(QStringLiteral("🔍 [BreakScheduler] Deteniendo scheduler..."));
    _cancelTimer();
    ++_generation;
    _running = false;
    Q_EMIT stopped();
}

QCoro::Task<> BreakScheduler::_scheduleNextBreak() {
    return _pass(_generation, std::nullopt);
}

QCoro::Task<> BreakScheduler::_executeBreak(ScheduledBreak scheduledBreak) {
    return _execute(_generation, std::move(scheduledBreak));
}

void BreakScheduler::_scheduleCheckIn() {
    _armCheckIn(_generation);
}

QCoro::Task<> BreakScheduler::_pass(quint64 generation, std::optional<BreakKey> justExecuted) {
    QPointer<BreakScheduler> self(this);
    Console::line(QStringLiteral("🔍 [BreakScheduler] _scheduleNextBreak() llamado"));

    std::optional<ScheduledBreak> next;
    std::exception_ptr failure;
    try {
        next = co_await _agenda.getNextPendingBreak();
    } catch (...) {
        failure = std::current_exception();
    }
    // Stopped or restarted while the agenda was read: a newer pass (or none) owns the timer.
    if (!self || generation != _generation) {
        co_return;
    }

    if (!failure) {
        try {
            if (!next) {
                Console::line(QStringLiteral("ℹ️ [BreakScheduler] No hay pausas pendientes"));
                _armCheckIn(generation);
                co_return;
            }
            const qint64 delayMs = next->scheduledAt.toMSecsSinceEpoch() - _clock.nowMsSinceEpoch();
            const qint64 delaySeconds = delayMs / 1000;
            Console::line(QStringLiteral("🔍 [BreakScheduler] Próxima pausa ID %1 programada para %2")
                              .arg(next->id)
                              .arg(instant::text(next->scheduledAt)));
            Console::line(QStringLiteral("🔍 [BreakScheduler] Hora actual: ") + instant::text(_clock.now()));
            Console::line(QStringLiteral("🔍 [BreakScheduler] Duración hasta pausa: %1 minutos %2 segundos")
                              .arg(delaySeconds / 60)
                              .arg(delaySeconds % 60));

            if (justExecuted && justExecuted->id == next->id && justExecuted->scheduledAt == next->scheduledAt) {
                // The callback completed without marking the break executed. Handing it over again
                // at once would repeat it without end; the check-in retries it a minute later.
                Console::line(QStringLiteral("⚠️ [BreakScheduler] Pausa %1 sigue pendiente tras el callback; "
                                             "se reintentará en %2 segundos")
                                  .arg(next->id)
                                  .arg(kCheckInPeriod.count()));
                _armCheckIn(generation);
                co_return;
            }

            if (delayMs < 0) {
                Console::line(
                    QStringLiteral("⚠️ [BreakScheduler] Pausa retrasada por %1 minutos, ejecutando inmediatamente")
                        .arg(-delayMs / 60000));
            } else {
                Console::line(
                    QStringLiteral("⏰ [BreakScheduler] Programando timer para %1 minutos").arg(delayMs / 60000));
                _armBreakTimer(generation, *next);
                Console::line(QStringLiteral("✅ [BreakScheduler] Timer programado exitosamente"));
                co_return;
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }

    if (!failure) {
        // Late break: handled now, and this pass waits for it.
        QCoro::Task<> handling = _execute(generation, *next);
        co_await std::move(handling);
        co_return;
    }
    if (isProgrammingError(failure)) {
        std::rethrow_exception(failure);
    }
    Console::line(QStringLiteral("❌ [BreakScheduler] Error al programar próxima pausa: ") + exceptionMessage(failure));
    _armCheckIn(generation);
}

QCoro::Task<> BreakScheduler::_execute(quint64 generation, ScheduledBreak scheduledBreak) {
    QPointer<BreakScheduler> self(this);
    if (generation != _generation || _executing) {
        co_return;
    }
    const qint64 id = scheduledBreak.id;
    Console::line(QStringLiteral("🔔 [BreakScheduler] ====== EJECUTANDO PAUSA %1 ======").arg(id));
    Console::line(QStringLiteral("🔔 [BreakScheduler] Programada para: ") + instant::text(scheduledBreak.scheduledAt));
    Console::line(QStringLiteral("🔔 [BreakScheduler] Meta: ") + metaText(scheduledBreak.meta));
    Console::line(QStringLiteral("🔔 [BreakScheduler] Llamando callback onBreakTriggered..."));

    std::exception_ptr failure;
    _executing = true;
    try {
        if (!_onBreakTriggered) {
            throw std::runtime_error("onBreakTriggered is not set");
        }
        // A copy keeps the callable (and what it captures) alive for the whole call.
        const OnBreakTriggered callback = _onBreakTriggered;
        QCoro::Task<> handled = callback(id, scheduledBreak.scheduledAt, scheduledBreak.meta);
        co_await std::move(handled);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    _executing = false;

    const BreakKey key{id, scheduledBreak.scheduledAt};
    const bool current = generation == _generation;
    if (failure) {
        if (isProgrammingError(failure)) {
            std::rethrow_exception(failure);
        }
        Console::line(QStringLiteral("❌ [BreakScheduler] Error al ejecutar pausa: ") + exceptionMessage(failure));
        if (current) {
            _armCheckIn(generation);
        } else if (_running) {
            // start() ran while the callback did; its pass was left to now.
            QCoro::Task<> pass = _pass(_generation, key);
            co_await std::move(pass);
        }
        co_return;
    }

    Console::line(QStringLiteral("✅ [BreakScheduler] Callback onBreakTriggered completado"));
    if (!current && !_running) {
        // Stopped while the break was handled: nothing more is scheduled.
        co_return;
    }
    Console::line(QStringLiteral("🔄 [BreakScheduler] Programando siguiente pausa..."));
    QCoro::Task<> pass = _pass(_generation, key);
    co_await std::move(pass);
    if (!self) {
        co_return;
    }
    Console::line(QStringLiteral("✅ [BreakScheduler] ====== PAUSA %1 PROCESADA ======").arg(id));
}

void BreakScheduler::_armCheckIn(quint64 generation) {
    if (generation != _generation || !_running) {
        return;
    }
    _cancelTimer();
    _timer = _clock.createTimer();
    _timer->setSingleShot(true);
    connect(_timer.get(), &Timer::timeout, this, [this, generation] {
        if (generation != _generation) {
            return;
        }
        _cancelTimer();
        _launch(_pass(generation, std::nullopt));
    });
    _timer->start(kCheckInPeriod);
}

void BreakScheduler::_armBreakTimer(quint64 generation, const ScheduledBreak &scheduledBreak) {
    if (generation != _generation || !_running) {
        return;
    }
    _cancelTimer();
    _timer = _clock.createTimer();
    _timer->setSingleShot(true);
    connect(_timer.get(), &Timer::timeout, this, [this, generation] { _onBreakTimer(generation); });
    _armedBreak = scheduledBreak;
    _timer->startAt(scheduledBreak.scheduledAt);
    Q_EMIT breakArmed(scheduledBreak.scheduledAt);
}

void BreakScheduler::_onBreakTimer(quint64 generation) {
    if (generation != _generation || !_armedBreak) {
        return;
    }
    // The wall clock went back as the timer fired: not yet time.
    const qint64 remainingMs = _armedBreak->scheduledAt.toMSecsSinceEpoch() - _clock.nowMsSinceEpoch();
    if (remainingMs > 0) {
        _timer->startAt(_armedBreak->scheduledAt);
        return;
    }
    const ScheduledBreak due = *_armedBreak;
    _cancelTimer();
    Console::line(QStringLiteral("🔔 [BreakScheduler] Timer disparado, ejecutando pausa"));
    _launch(_execute(generation, due));
}

void BreakScheduler::_onWallClockJumped(qint64 deltaMs) {
    if (!_timer || !_armedBreak) {
        return;
    }
    // The break timer waits for the wall-clock instant and has followed the move already: a break
    // whose time has passed fires now, one still ahead at its time.
    const qint64 wallRemainingMs = _armedBreak->scheduledAt.toMSecsSinceEpoch() - _clock.nowMsSinceEpoch();
    const qint64 delayMs = qMax<qint64>(0, wallRemainingMs);
    Console::line(
        QStringLiteral(
            "⏱️ [BreakScheduler] Salto del reloj de %1 segundos detectado; pausa %2 reprogramada en %3 segundos")
            .arg(deltaMs / 1000)
            .arg(_armedBreak->id)
            .arg(delayMs / 1000));
}

void BreakScheduler::_cancelTimer() {
    _armedBreak.reset();
    if (_timer) {
        _timer->stop();
        // The timer may be the one whose timeout runs right now: delete it from the event loop.
        _timer.release()->deleteLater();
    }
}

void BreakScheduler::_launch(QCoro::Task<> task) {
    // Runs on by itself; only a programming error comes out of it. Without a hook of its own it
    // reaches the process's crash hook.
    spawnDetached([](QCoro::Task<> inner, QPointer<BreakScheduler> self) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await std::move(inner);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && self && self->_unhandledErrorHook) {
            self->_unhandledErrorHook(failure);
        } else if (failure) {
            std::rethrow_exception(failure);
        }
    }(std::move(task), QPointer<BreakScheduler>(this)));
}

} // namespace movola

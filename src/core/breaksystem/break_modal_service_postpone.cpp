// The break window's side of BreakModalService: opening the page, its close callback and the
// postponement that the page asks for.
#include "core/breaksystem/break_modal_service.h"
#include "core/platform/exception_message.h"

#include "core/breakwindow/webview_manager.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/platform/free_memory.h"
#include "core/platform/one_shot_signal.h"
#include "core/scheduling/break_agenda_service.h"
#include "core/scheduling/break_scheduler.h"
#include "core/storage/call_stack.h"
#include "core/storage/instant.h"

#include <QPointer>

namespace movola {

namespace {

const QString kRule = QString(60, QChar(0x2550));

// Local ISO 8601 without offset, with milliseconds, as the agenda writes its own instants.
std::string isoLocal(const QDateTime &value) {
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
}

QCoro::Task<> runClosed(QPointer<BreakModalService> self, BreakModalService::MovolaContext context) {
    if (self) {
        QCoro::Task<> clearing = self->_onWindowClosedFor(std::move(context));
        co_await std::move(clearing);
    }
}

QCoro::Task<> runPostponed(QPointer<BreakModalService> self, BreakModalService::MovolaContext context,
                           std::optional<nlohmann::ordered_json> record) {
    if (self) {
        QCoro::Task<> postponing = self->_handleMovolaPostponed(std::move(context), std::move(record));
        co_await std::move(postponing);
    }
}

QCoro::Task<> runOpen(QPointer<BreakModalService> self, WebviewManager *manager,
                      BreakModalService::MovolaContext context, quint64 generation, std::shared_ptr<OneShotSignal> done,
                      std::shared_ptr<std::exception_ptr> failure) {
    try {
        if (!self) {
            throw std::runtime_error("BreakModalService destroyed");
        }
        // Stopped before this turn of the event loop came: nothing may open any more.
        if (self->stoppedSince(generation)) {
            throw std::runtime_error("BreakModalService stopped");
        }
        WebviewManager::CloseCallback onClose = [self, context]() { return runClosed(self, context); };
        WebviewManager::PostponedCallback onPostponed = [self, context](std::optional<nlohmann::ordered_json> record) {
            return runPostponed(self, context, std::move(record));
        };
        QCoro::Task<> opening = manager->openBreakWebView(context.url, std::move(onClose), std::move(onPostponed));
        co_await std::move(opening);
    } catch (...) {
        *failure = std::current_exception();
    }
    done->complete();
}

} // namespace

QCoro::Task<> BreakModalService::_openWindow(MovolaContext context, quint64 generation) {
    const auto done = OneShotSignal::create();
    const auto failure = std::make_shared<std::exception_ptr>();
    QPointer<BreakModalService> self(this);
    WebviewManager *manager = &_c.webviewManager;
    // After the current event, as a frame callback would: the caller's own work finishes first.
    QMetaObject::invokeMethod(
        this,
        [self, manager, context, generation, done, failure] {
            spawnDetached(runOpen(self, manager, context, generation, done, failure));
        },
        Qt::QueuedConnection);
    co_await done->wait();
    if (*failure) {
        std::rethrow_exception(*failure);
    }
}

QCoro::Task<> BreakModalService::_onWindowClosedFor(MovolaContext context) {
    Console::line(
        QStringLiteral("🔔 [BreakModalService] WebView cerrado, limpiando pausa activa %1").arg(context.breakId));
    // The window manager runs this for this showing's own window only; a later break and a
    // later showing of the same break stay.
    if (_movola && _movola->sequence == context.sequence) {
        _movola.reset();
        Console::line(QStringLiteral("✅ [BreakModalService] Pausa activa %1 limpiada").arg(context.breakId));
    }
    // The break's work is over; the program idles until the next one.
    FreeMemory::returnToSystem();
    co_return;
}

QString BreakModalService::_composePostponeMeta(nlohmann::ordered_json meta,
                                                const std::optional<nlohmann::ordered_json> &record,
                                                const QDateTime &previous, qint64 breakId, int count,
                                                const QDateTime &now) {
    if (!meta.is_object()) {
        meta = nlohmann::ordered_json::object();
    }
    // operator[] keeps the place of a member that is already there.
    meta["postponed"] = true;
    meta["delayMinutes"] = kPostponeDelayMinutes;
    meta["postponedAt"] = isoLocal(now);
    meta["postponeCount"] = count;
    meta["parentBreakId"] = breakId;
    meta["originalScheduledAt"] = isoLocal(previous);
    if (record && record->is_object()) {
        const auto type = record->find("type");
        if (type != record->end() && type->is_string()) {
            meta["postponeAction"] = *type;
        }
    }
    return QString::fromStdString(meta.dump());
}

QCoro::Task<> BreakModalService::_handleMovolaPostponed(MovolaContext context,
                                                        std::optional<nlohmann::ordered_json> record) {
    QPointer<BreakModalService> self(this);
    const qint64 id = context.breakId;
    Console::line(QString());
    Console::line(kRule);
    Console::line(QStringLiteral("⏲️ [BreakModalService] CALLBACK DE POSPONER EJECUTADO"));
    Console::line(kRule);
    Console::line(QStringLiteral("⏲️ [BreakModalService] BreakId esperado: %1").arg(id));
    Console::line(QStringLiteral("⏲️ [BreakModalService] Datos recibidos: ") +
                  (record ? QString::fromStdString(record->dump()) : QStringLiteral("null")));
    Console::line(QStringLiteral("🔍 [BreakModalService] Verificando evento POSPONED_KINETTO: current=%1, expected=%2")
                      .arg(_movola ? QString::number(_movola->breakId) : QStringLiteral("null"))
                      .arg(id));

    if (!_movola) {
        Console::line(QStringLiteral(
            "⚠️ [BreakModalService] Evento POSPONED_KINETTO ignorado: no hay pausa activa (_movola es null)"));
        co_return;
    }
    if (_movola->breakId != id) {
        Console::line(
            QStringLiteral(
                "⚠️ [BreakModalService] Evento POSPONED_KINETTO ignorado: no coincide con la pausa activa "
                "(current=%1, expected=%2)")
                .arg(_movola->breakId)
                .arg(id));
        co_return;
    }

    const MovolaContext current = *_movola;
    const nlohmann::ordered_json meta = _decodeMeta(current.meta);
    const int count = _extractPostponeCount(meta);
    if (count >= kMaxPostpones) {
        Console::line(QStringLiteral("⚠️ [BreakModalService] Límite de posponer (%1) alcanzado para la pausa %2.")
                          .arg(kMaxPostpones)
                          .arg(id));
        co_return;
    }

    const QDateTime previous = current.scheduledAt;
    const QDateTime next = previous.addSecs(kPostponeDelay.count());
    Console::line(QStringLiteral("⏲️ [BreakModalService] Posponiendo pausa %1:").arg(id));
    Console::line(QStringLiteral("   - Hora original programada: ") + instant::text(previous));
    Console::line(QStringLiteral("   - Hora actual: ") + instant::text(_c.clock.now()));
    Console::line(QStringLiteral("   - Retraso de posponer: 5 minutos"));
    Console::line(QStringLiteral("   - Nueva hora programada: ") + instant::text(next));
    Console::line(QStringLiteral("   - (desde hora original, NO desde ahora)"));
    Console::line(QStringLiteral("   - Manteniendo mismo breakId para usar misma URL"));

    const quint64 generation = _runGeneration;
    // From here on the break is (being made) pending again: a break that fires meanwhile, or
    // while this window closes, replaces it without marking it executed.
    _postponingSequence = current.sequence;
    std::exception_ptr failure;
    try {
        const QString text = _composePostponeMeta(meta, record, previous, id, count + 1, _c.clock.now());
        QCoro::Task<> moving = _agenda->rescheduleBreak(id, text, next);
        co_await std::move(moving);
        if (!self)
            co_return;
        Console::line(
            QStringLiteral("✅ [BreakModalService] Pausa %1 reprogramada para %2").arg(id).arg(instant::text(next)));
        Console::line(QStringLiteral("   - Mismo ID, mismo link, solo cambió la hora"));

        // The scheduler restarts only after the window has gone: a break that is due at once
        // must not open its new window while this one is still closing. Its line keeps its place.
        if (_running) {
            Console::line(QStringLiteral("✅ [BreakModalService] Scheduler reiniciado con pausa reprogramada"));
        }
        _skipExecutionMark = true;
        Console::line(QStringLiteral("📦 [BreakModalService] Cerrando WebView después de posponer..."));
        QCoro::Task<> closing = _c.webviewManager.forceCloseWebView(kPostponeCloseTimeout);
        co_await std::move(closing);
        if (!self)
            co_return;
        // Not when the service was stopped or started anew meanwhile.
        if (_running && !stoppedSince(generation)) {
            _scheduler->stop();
            _scheduler->start();
        }
        Console::line(QStringLiteral("✅ [BreakModalService] WebView cerrado después de posponer"));
        Console::line(QString());
        Console::line(kRule);
        Console::line(QStringLiteral("✅ [BreakModalService] POSPONER COMPLETADO EXITOSAMENTE"));
        Console::line(QStringLiteral("✅ [BreakModalService] Pausa %1 pospuesta a %2").arg(id).arg(instant::text(next)));
        Console::line(kRule);
        Console::line(QString());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (failure) {
        Console::line(QString());
        Console::line(kRule);
        Console::line(QStringLiteral("❌ [BreakModalService] ERROR AL POSPONER PAUSA"));
        Console::line(QStringLiteral("❌ [BreakModalService] Error: ") + exceptionMessage(failure));
        Console::line(kRule);
        Console::line(currentCallStack());
    }

    if (_postponingSequence == current.sequence) {
        _postponingSequence.reset();
    }
    if (_movola && _movola->sequence == current.sequence) {
        _movola.reset();
        Console::line(QStringLiteral("✅ [BreakModalService] Pausa activa limpiada (%1)").arg(id));
    }
    // A window of this break that is still opening must still see the flag when it has opened.
    if (_openingBreakId != id) {
        _skipExecutionMark = false;
    }
}

} // namespace movola

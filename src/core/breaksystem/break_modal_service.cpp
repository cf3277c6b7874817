/*
 * Carries a break from the scheduler's trigger to an open window and an executed mark in the
 * agenda. Starting the service rebuilds the agenda and runs the scheduler, whose callback enters
 * the trigger handler; that settles sound, logging and any earlier break, then builds the page
 * address from the stored tokens and opens the window. Nearly every step can suspend, so two
 * guards recur: a QPointer tells whether the service still exists, and a run generation, moved on
 * by start and stop, tells whether the break's run is still current. The agenda and scheduler are
 * created on first use and shared by the query methods.
 */
#include "core/breaksystem/break_modal_service.h"
#include "core/platform/exception_message.h"

#include "core/backend/app_exception.h"
#include "core/breaksystem/break_prompt_notifier.h"
#include "core/breaksystem/break_window_warmup.h"
#include "core/breakwindow/webview_manager.h"
#include "core/config/config_service.h"
#include "core/observability/app_logger.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/platform/one_shot_signal.h"
#include "core/scheduling/audio_service.h"
#include "core/scheduling/break_agenda_service.h"
#include "core/scheduling/break_scheduler.h"
#include "core/scheduling/break_sound_settings_service.h"
#include "core/session/auth_notifier.h"
#include "core/session/auth_service.h"
#include "core/session/jwt_payload.h"
#include "core/storage/call_stack.h"
#include "core/storage/database_service.h"
#include "core/storage/instant.h"

#include <QPointer>

#include <exception>
#include <stdexcept>

namespace movola {

namespace {

// Reports whether a token is present, so the console shows that and not the token itself. An empty
// text counts as absent.
QString yesNo(const std::optional<QString> &token) {
    return token && !token->isEmpty() ? QStringLiteral("Sí") : QStringLiteral("No");
}

// Everything the coroutine needs travels in its own frame, never in a lambda's captures.
QCoro::Task<> runTriggered(QPointer<BreakModalService> self, qint64 id, QDateTime scheduledAt,
                           std::optional<QString> meta) {
    // A trigger that arrives after the service is destroyed completes without doing anything.
    if (self) {
        QCoro::Task<> handling = self->handleBreakTriggered(id, std::move(meta), std::move(scheduledAt));
        co_await std::move(handling);
    }
}

} // namespace

BreakModalService::BreakModalService(Collaborators collaborators, QObject *parent)
    : QObject(parent), _c(collaborators) {}

BreakModalService::~BreakModalService() = default;

void BreakModalService::setSchedulerErrorHook(std::function<void(std::exception_ptr)> hook) {
    _schedulerErrorHook = std::move(hook);
    // The scheduler may not exist yet; the stored hook is then installed when _ensureAgenda
    // creates it. An empty hook is stored but does not replace one already installed on the
    // scheduler.
    if (_scheduler && _schedulerErrorHook) {
        _scheduler->setUnhandledErrorHook(_schedulerErrorHook);
    }
}

QCoro::Task<> BreakModalService::_ensureAgenda() {
    if (_agenda) {
        co_return;
    }
    if (!_c.database.isInitialized()) {
        co_await _c.database.initialize();
    }
    // Checked again because another caller may have created the agenda while the database was
    // initializing. Creating it twice would replace objects that the scheduler and its connections
    // already use.
    if (_agenda) {
        co_return;
    }
    _agenda = std::make_unique<BreakAgendaService>(_c.database.database(), _c.clock);
    QPointer<BreakModalService> self(this);
    // The scheduler holds a reference to the agenda, so the agenda must outlive it; the member
    // order ensures this, as members are destroyed in reverse order of declaration. The callback
    // captures a QPointer and not this, because a trigger may outlast the service.
    _scheduler = std::make_unique<BreakScheduler>(
        *_agenda, _c.clock, [self](qint64 id, QDateTime scheduledAt, std::optional<QString> meta) {
            return runTriggered(self, id, std::move(scheduledAt), std::move(meta));
        });
    if (_schedulerErrorHook) {
        _scheduler->setUnhandledErrorHook(_schedulerErrorHook);
    }
    _warmup = std::make_unique<BreakWindowWarmup>(_c.clock, _c.webviewManager, _c.audio,
                                                  [&settings = _c.soundSettings] { return settings.isEnabled(); });
    // Arming a break prepares its window ahead of time, and stopping the scheduler cancels that
    // preparation, so callers of the scheduler need not handle the warm-up themselves.
    connect(_scheduler.get(), &BreakScheduler::breakArmed, _warmup.get(), &BreakWindowWarmup::onBreakArmed);
    connect(_scheduler.get(), &BreakScheduler::stopped, _warmup.get(), &BreakWindowWarmup::cancel);
}

QCoro::Task<> BreakModalService::start(DepartmentPreferences preferences) {
    try {
        co_await _ensureAgenda();
        Console::line(QStringLiteral("🔍 [BreakModalService] Iniciando servicio completo..."));
        Console::line(QStringLiteral("🔍 [BreakModalService] Scheduler disponible: true"));

        Console::line(QStringLiteral("🧹 [BreakModalService] Limpiando pausas previas..."));
        // Clearing comes before rebuilding, so the new agenda does not mix with rows of an earlier
        // run. If the rebuild then fails, the scheduler is not started and the old rows are
        // already gone.
        co_await _agenda->clearAllBreaks();

        Console::line(QStringLiteral("📋 [BreakModalService] Reconstruyendo agenda..."));
        QCoro::Task<> rebuilding = _agenda->rebuildAgenda(preferences);
        co_await std::move(rebuilding);
        Console::line(QStringLiteral("✅ [BreakModalService] Agenda reconstruida"));
        Console::line(QStringLiteral("ℹ️ [BreakModalService] Inicio completado sin apertura temprana de WebView. "
                                     "Se abrirá al dispararse la pausa."));

        Console::line(QStringLiteral("🚀 [BreakModalService] Iniciando scheduler..."));
        // Moved on before the scheduler starts, so that breaks it fires read the new run's number.
        // From 0, a first start gives 1, a stop 2 and the next start 3; a break handler that read
        // 1 is over from the stop onwards.
        ++_runGeneration;
        _scheduler->start();
        // Set once the scheduler has started: a start that throws earlier does not turn the flag
        // on, and rebuildForNewDay then returns without touching the agenda rows.
        _running = true;
        Console::line(QStringLiteral("✅ [BreakModalService] Scheduler iniciado"));
        Console::line(QStringLiteral("✅ [BreakModalService] Servicio iniciado completamente"));
    } catch (...) {
        const auto failure = std::current_exception();
        Console::line(QStringLiteral("❌ [BreakModalService] Error al iniciar servicio: ") + exceptionMessage(failure));
        Console::line(QStringLiteral("❌ [BreakModalService] Stack trace: ") + currentCallStack());
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> BreakModalService::rebuildForNewDay(DepartmentPreferences preferences) {
    co_await _ensureAgenda();
    if (!_running) {
        co_return;
    }
    Console::line(QStringLiteral("📅 [BreakModalService] Cambio de día detectado, reconstruyendo agenda de hoy..."));
    // The scheduler must not fire a leftover break of the previous day while the agenda is rebuilt.
    _scheduler->stop();
    // Stopping the scheduler directly leaves the generation alone, so a break already being
    // handled goes on across the day change. If it reads 1 here and stop() makes it 2 during the
    // rebuild, the comparison below fails and the scheduler stays off.
    const quint64 generation = _runGeneration;
    QPointer<BreakModalService> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<> rebuilding = _agenda->rebuildAgenda(preferences);
        co_await std::move(rebuilding);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // After a failure the scheduler stays stopped: the rows may still be the previous day's, and
    // their missed breaks would all fire at once. The caller tries again at its next tick.
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Not when the service was stopped or started anew meanwhile.
    if (generation == _runGeneration && _running) {
        _scheduler->start();
    }
    Console::line(QStringLiteral("✅ [BreakModalService] Agenda del nuevo día lista, scheduler reiniciado"));
}

void BreakModalService::stop() {
    Console::line(QStringLiteral("🔍 [BreakModalService] Deteniendo servicio..."));
    // Moved on before anything is closed, so that a handler resumed by the closing window already
    // sees its run as over.
    ++_runGeneration;
    _running = false;
    // There is no scheduler when stop() comes before the agenda was first set up; the window is
    // closed all the same.
    if (_scheduler) {
        _scheduler->stop();
    }
    _c.webviewManager.closeWebView();
    // Only prints; nothing waits for it.
    spawnDetached(_c.breakPrompt.cancelPrompt());
}

void BreakModalService::printAbandoned(qint64 breakId) const {
    Console::line(QStringLiteral("ℹ️ [BreakModalService] Servicio detenido, pausa %1 abandonada").arg(breakId));
}

QCoro::Task<> BreakModalService::handleBreakTriggered(qint64 breakId, std::optional<QString> meta,
                                                      QDateTime scheduledAt) {
    QPointer<BreakModalService> self(this);
    // Every await below lets a logout or a stop run; after each one the break goes on only while
    // the run it fired in still is.
    const quint64 generation = _runGeneration;
    Console::line(QStringLiteral("🔔 [BreakModalService] Pausa activada: ") + QString::number(breakId));

    bool soundOn = true;
    try {
        soundOn = co_await _c.soundSettings.isEnabled();
    } catch (...) {
        // An unreadable setting counts as the default (on); the break goes on.
        Console::line(QStringLiteral("⚠️ [BreakModalService] No se pudo leer la configuración de sonido: ") +
                      exceptionMessage(std::current_exception()));
    }
    if (!self)
        co_return;
    if (stoppedSince(generation)) {
        printAbandoned(breakId);
        co_return;
    }

    try {
        co_await _c.versionCache.warmUp();
    } catch (...) {
        // The version then reads "unknown"; the line is still written.
    }
    if (!self)
        co_return;
    if (stoppedSince(generation)) {
        printAbandoned(breakId);
        co_return;
    }
    // Written after both checks, so a break whose run ended during the preceding reads leaves no
    // break_triggered line. The time is logged in UTC with milliseconds.
    _c.logger.info(QStringLiteral("break_triggered break_id=%1 scheduled_at=%2 sound=%3 app=%4")
                       .arg(breakId)
                       .arg(scheduledAt.toUTC().toString(Qt::ISODateWithMs))
                       .arg(soundOn ? QStringLiteral("on") : QStringLiteral("off"))
                       .arg(_c.versionCache.versionFull()));

    if (soundOn) {
        // The window opens after this await completes, and a stop while it is pending abandons the
        // break before any window is opened.
        co_await _c.audio.playBreakSound();
        if (!self)
            co_return;
        if (stoppedSince(generation)) {
            printAbandoned(breakId);
            co_return;
        }
    }

    // A context still held here means an earlier break was not cleared. It is settled before the
    // new one takes its place, since the member holds one showing at a time.
    if (_movola) {
        const qint64 previousId = _movola->breakId;
        Console::line(
            QStringLiteral("⚠️ [BreakModalService] Ya existe una pausa activa (%1), reemplazándola con pausa %2")
                .arg(previousId)
                .arg(breakId));
        // An empty optional equals no number, so without a postponement under way the earlier
        // break is marked executed. With showing 3 on screen and 3 being postponed the mark is
        // skipped; a leftover 2 would not match and the mark is made.
        if (_postponingSequence == _movola->sequence) {
            // Its postponement has already made it pending at a later time; marking it executed
            // would lose it.
            Console::line(
                QStringLiteral("ℹ️ [BreakModalService] Pausa anterior %1 pospuesta, no se marca como ejecutada")
                    .arg(previousId));
        } else {
            Console::line(
                QStringLiteral("✅ [BreakModalService] Marcando pausa anterior %1 como ejecutada").arg(previousId));
            // A failure here leaves the handler before the new window is opened, and the earlier
            // context stays in place.
            co_await _agenda->markBreakExecuted(previousId);
            if (!self)
                co_return;
            if (stoppedSince(generation)) {
                printAbandoned(breakId);
                co_return;
            }
        }
        _movola.reset();
    }

    // Passes on the generation read when the break fired. Reading it anew could adopt a later run
    // and show a break that belongs to an earlier one.
    QCoro::Task<> showing = showBreakIn(generation, breakId, std::move(meta), std::move(scheduledAt));
    co_await std::move(showing);
}

namespace {
// A break whose run ended while it was being handled.
struct BreakAbandoned {};
} // namespace

// Takes the generation current at the call, so a stop or start after that point abandons this
// showing.
QCoro::Task<> BreakModalService::_showBreak(qint64 breakId, std::optional<QString> meta, QDateTime scheduledAt) {
    QCoro::Task<> showing = showBreakIn(_runGeneration, breakId, std::move(meta), std::move(scheduledAt));
    co_await std::move(showing);
}

QCoro::Task<> BreakModalService::showBreakIn(quint64 generation, qint64 breakId, std::optional<QString> meta,
                                             QDateTime scheduledAt) {
    QPointer<BreakModalService> self(this);
    // Cleared at the start so that a request left from an earlier showing cannot keep this break
    // from being marked.
    _skipExecutionMark = false;

    // A failure here leaves with it: no window, the break stays pending.
    QString url;
    bool abandoned = false;
    try {
        // Built before the context is stored, so a failure leaves no break recorded as on screen.
        // BreakAbandoned is the one failure handled here; others, such as the one for an expired
        // session, go on to the caller.
        url = co_await buildUrlFor(generation);
    } catch (const BreakAbandoned &) {
        abandoned = true;
    }
    if (!self)
        co_return;
    if (abandoned || stoppedSince(generation)) {
        printAbandoned(breakId);
        co_return;
    }

    // The sequence grows with every showing, so the same break shown twice gets, for example, 4
    // and then 5, and cleanup for 4 cannot clear 5.
    _movola = MovolaContext{breakId, scheduledAt, url, meta, ++_showSequence};
    // A copy, because the member may be reset or replaced while the window is opening.
    const MovolaContext context = *_movola;

    std::exception_ptr failure;
    try {
        Console::line(QStringLiteral("🌐 [BreakModalService] Abriendo WebView para pausa %1...").arg(breakId));
        _openingBreakId = breakId;
        QCoro::Task<> opening = _openWindow(context, generation);
        co_await std::move(opening);
        if (!self)
            co_return;
        _openingBreakId.reset();
        // An opening may complete although the run ended meanwhile. Throwing sends this case
        // through the common cleanup below, which clears the context and leaves the break
        // unmarked.
        if (stoppedSince(generation)) {
            throw BreakAbandoned{};
        }
        Console::line(QStringLiteral("✅ [BreakModalService] WebView abierto exitosamente para pausa %1").arg(breakId));

        // Read after the window has opened, so a change made while it was opening still counts.
        if (_skipExecutionMark) {
            Console::line(QStringLiteral("ℹ️ [BreakModalService] skipExecutionMark activo, no se marca pausa %1")
                              .arg(breakId));
        } else {
            Console::line(QStringLiteral("✅ [BreakModalService] Marcando pausa %1 como ejecutada").arg(breakId));
            // Marked after the window has opened: if opening fails, this line is not reached and
            // the break is not recorded as executed. A failure of the marking itself takes the
            // same path as a failed opening.
            co_await _agenda->markBreakExecuted(breakId);
            if (!self)
                co_return;
            Console::line(QStringLiteral("✅ [BreakModalService] Pausa ejecutada: %1").arg(breakId));
        }
        Console::line(
            QStringLiteral("✅ [BreakModalService] Pausa %1 activa, esperando interacción del usuario").arg(breakId));
    } catch (...) {
        // Kept for after the check below, since the cleanup uses members and the service may have
        // been destroyed during the await.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Needed for the failure path, where the reset inside the try block was skipped.
    _openingBreakId.reset();
    if (failure) {
        // The window manager cancels an open that a stop overtook; that is no failure to report.
        if (stoppedSince(generation)) {
            printAbandoned(breakId);
        } else {
            Console::line(QStringLiteral("❌ [BreakModalService] Error al mostrar pausa: ") + exceptionMessage(failure));
        }
        // Clears the context if it still holds this showing; a newer break may have replaced it
        // during the wait. The failure is printed and not rethrown, unlike one from building the
        // address.
        if (_movola && _movola->sequence == context.sequence) {
            _movola.reset();
        }
    }
    _skipExecutionMark = false;
}

QCoro::Task<QString> BreakModalService::_buildWebViewUrl() {
    // Without a generation, stop() does not abandon the work; a window address asked for by hand
    // belongs to no run.
    co_return co_await buildUrlFor(std::nullopt);
}

QCoro::Task<QString> BreakModalService::buildUrlFor(std::optional<quint64> generation) {
    QPointer<BreakModalService> self(this);
    // Given no generation, this reduces to whether the service still exists. It is tested after
    // later awaits too, because a stop or logout can come during any of those reads.
    const auto over = [&] { return !self || (generation && stoppedSince(*generation)); };
    const bool expired = co_await _c.authService.isSessionExpired();
    if (!self)
        throw std::runtime_error("BreakModalService destroyed");
    // A logout during the check finds no tokens, which reads as expired: that user already left.
    if (over())
        throw BreakAbandoned{};
    if (expired) {
        Console::line(
            QStringLiteral("🔒 [BreakModalService] Sesión expirada detectada antes de construir URL de WebView"));
        // Throws after the expiry handling completes, so no address is built from the expired
        // session. For a triggered break this also means that no window opens and this break is
        // not marked executed.
        co_await _c.authNotifier.handleSessionExpired();
        throw AppException(QStringLiteral("Tu sesión expiró. Inicia sesión nuevamente."));
    }

    // An address can be asked for before the agenda was set up, and so before anything here has
    // initialized the database.
    if (!_c.database.isInitialized()) {
        co_await _c.database.initialize();
        if (over())
            throw BreakAbandoned{};
    }
    const std::optional<QString> accessToken = co_await _c.database.getAccessToken();
    if (over())
        throw BreakAbandoned{};
    const std::optional<QString> idToken = co_await _c.database.getIdToken();
    if (over())
        throw BreakAbandoned{};
    Console::line(QStringLiteral("🔍 [BreakModalService] Obteniendo tokens de BD..."));
    Console::line(QStringLiteral("   - AccessToken: ") + yesNo(accessToken));
    Console::line(QStringLiteral("   - IdToken: ") + yesNo(idToken));

    // Both tokens must be present and not empty; one alone ends in the same exception as none.
    if (accessToken && !accessToken->isEmpty() && idToken && !idToken->isEmpty()) {
        // Used for the console lines below. A missing organisation id is printed as a warning and
        // does not stop the address from being built.
        const std::optional<QString> orgId = _extractOrgIdFromIdToken(*idToken);
        Console::line(QStringLiteral("🏢 [BreakModalService] Organization ID en IdToken: ") +
                      orgId.value_or(QStringLiteral("null")));
        if (!orgId) {
            Console::line(QStringLiteral("⚠️ [BreakModalService] No se pudo extraer organizationId del IdToken"));
        }
        const QString url = ConfigService::buildWebViewUrl(*accessToken, *idToken);
        // Prints the length and not the address, which is built from both tokens.
        Console::line(
            QStringLiteral("✅ [BreakModalService] URL construida correctamente (length: %1)").arg(url.size()));
        co_return url;
    }
    Console::line(QStringLiteral("❌ [BreakModalService] Tokens no encontrados en BD"));
    throw AppException(QStringLiteral("No se encontraron tokens de autenticación"));
}

std::optional<QString> BreakModalService::_extractOrgIdFromIdToken(const QString &idToken) {
    const qsizetype parts = idToken.split(QLatin1Char('.')).size();
    // A signed token has three parts divided by dots: "a.b.c" gives 3 and goes on, while "a.b"
    // gives 2 and an empty text gives 1, and both yield no id.
    if (parts != 3) {
        Console::line(QStringLiteral("⚠️ [BreakModalService] Token JWT inválido (partes: %1)").arg(parts));
        return std::nullopt;
    }
    try {
        const std::optional<nlohmann::ordered_json> payload = JwtPayload::read(idToken);
        if (!payload) {
            return std::nullopt;
        }
        const auto claim = payload->find("custom:kinetto_org_id");
        // A missing claim and an explicit null count alike as no organisation.
        if (claim == payload->end() || claim->is_null()) {
            return std::nullopt;
        }
        if (claim->is_string()) {
            return QString::fromStdString(claim->get<std::string>());
        }
        // Other JSON types are returned as their JSON text, so the number 42 becomes "42". Strings
        // are handled above because dump() would put quotes around them.
        return QString::fromStdString(claim->dump());
    } catch (const std::exception &e) {
        // Parsing and conversion errors end here as no id, so a malformed payload cannot keep the
        // break page from opening.
        Console::line(QStringLiteral("❌ [BreakModalService] Error al decodificar idToken: ") +
                      QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

nlohmann::ordered_json BreakModalService::_decodeMeta(const std::optional<QString> &text) {
    return BreakAgendaService::_decodeMeta(text);
}

int BreakModalService::_extractPostponeCount(const nlohmann::ordered_json &meta) {
    const auto member = meta.find("postponeCount");
    if (member == meta.end()) {
        return 0;
    }
    // With a count of 1 this gives 1, and the text "2" gives 2 below. The text "x", the fraction
    // 1.5, a boolean or null gives 0, as does a missing member.
    if (member->is_number_integer()) {
        return member->get<int>();
    }
    if (member->is_string()) {
        bool ok = false;
        const int parsed = QString::fromStdString(member->get<std::string>()).toInt(&ok, 10);
        return ok ? parsed : 0;
    }
    return 0;
}

QCoro::Task<QString> BreakModalService::getNextBreakUrl() {
    Console::line(QStringLiteral("🔍 [BreakModalService] Construyendo URL para WebView"));
    try {
        // Goes through the same session check as a triggered break, so an expired session found
        // here runs the expiry handling too.
        co_return co_await _buildWebViewUrl();
    } catch (...) {
        const auto failure = std::current_exception();
        Console::line(QStringLiteral("❌ [BreakModalService] Error obteniendo URL: ") + exceptionMessage(failure));
        std::rethrow_exception(failure);
    }
}

QCoro::Task<QMap<QString, qint64>> BreakModalService::getStats() {
    try {
        // Sets up the agenda if start() has not, so these queries can open the database
        // themselves. They do not start the scheduler.
        co_await _ensureAgenda();
        co_return co_await _agenda->getBreakStats();
    } catch (...) {
        Console::line(QStringLiteral("❌ [BreakModalService] Error al obtener estadísticas: ") +
                      exceptionMessage(std::current_exception()));
    }
    // Reached after a failure. Both totals are present, so a caller can read them without telling
    // this case apart.
    co_return QMap<QString, qint64>{{QStringLiteral("total_executed"), 0}, {QStringLiteral("today_executed"), 0}};
}

QCoro::Task<QList<ScheduledBreak>> BreakModalService::getScheduledBreaks() {
    try {
        co_await _ensureAgenda();
        co_return co_await _agenda->getAllBreaks();
    } catch (...) {
        Console::line(QStringLiteral("❌ [BreakModalService] Error al obtener pausas programadas: ") +
                      exceptionMessage(std::current_exception()));
    }
    // The caller cannot tell a failed read from an empty agenda by the result; the printed line is
    // the sole sign.
    co_return QList<ScheduledBreak>{};
}

QCoro::Task<std::optional<QDateTime>> BreakModalService::getNextBreakTime() {
    try {
        co_await _ensureAgenda();
        const std::optional<ScheduledBreak> next = co_await _agenda->getNextPendingBreak();
        if (next) {
            // Converted for display in the user's time zone; the instant itself stays the same.
            co_return next->scheduledAt.toLocalTime();
        }
    } catch (...) {
        Console::line(QStringLiteral("❌ [BreakModalService] Error al obtener próxima pausa: ") +
                      exceptionMessage(std::current_exception()));
    }
    // Stands both for no pending break and for a failed read, which differs by its console line.
    co_return std::nullopt;
}

} // namespace movola

/*
 * Runs the break service while a user with department preferences is logged in, and publishes what
 * it reports. An authentication change leads through a short delay to initialize(), which starts
 * the service, records the agenda's day, reads a first state and starts the minute timer; a logout
 * leads to stop(). The coroutines share _state, _service and a set of flags, so after a co_await
 * they may find the notifier destroyed or the system stopped, and they check for that before going
 * on. The flags keep starts, session checks and rebuilds from overlapping.
 */
#include "core/breaksystem/break_system_notifier.h"
#include "core/platform/exception_message.h"

#include "core/breaksystem/break_modal_service.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/scheduling/department_preferences_storage.h"
#include "core/session/auth_notifier.h"
#include "core/session/auth_service.h"
#include "core/storage/instant.h"

#include <QPointer>
#include <QTimeZone>

#include <exception>

namespace movola {

namespace {

bool canStart(const AuthState &state) {
    return state.isAuthenticated() && state.departmentPreferences().has_value();
}

// The record's keys in its own order (total first), then any other key.
QString statsText(const QMap<QString, qint64> &stats) {
    // QMap iterates in key order, which would put today_executed before total_executed. With
    // today_executed 2 and total_executed 9 the text is {total_executed: 9, today_executed: 2}.
    static const QStringList kOrder{QStringLiteral("total_executed"), QStringLiteral("today_executed")};
    QStringList keys;
    for (const QString &key : kOrder) {
        if (stats.contains(key)) {
            keys << key;
        }
    }
    for (auto it = stats.cbegin(); it != stats.cend(); ++it) {
        if (!kOrder.contains(it.key())) {
            keys << it.key();
        }
    }
    QStringList parts;
    for (const QString &key : std::as_const(keys)) {
        parts << key + QStringLiteral(": ") + QString::number(stats.value(key));
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

BreakSystemNotifier::BreakSystemNotifier(Clock &clock, AuthNotifier &authNotifier, AuthService &authService,
                                         ServiceProvider serviceProvider, PreferencesStore &preferences,
                                         QObject *parent)
    : QObject(parent), _clock(clock), _authNotifier(authNotifier), _authService(authService),
      _serviceProvider(std::move(serviceProvider)), _preferences(preferences) {
    Console::line(QStringLiteral("🔍 [BreakSystemNotifier] Constructor iniciado"));

    const AuthState &current = _authNotifier.state();
    if (canStart(current)) {
        Console::line(
            QStringLiteral("🔍 [BreakSystemNotifier] Usuario ya autenticado al crear provider, inicializando sistema"));
        // Set before the call is queued, so that an authentication change arriving in between is
        // folded into this start instead of beginning a second one.
        _startPending = true;
        const DepartmentPreferences preferencesAtCreation = *current.departmentPreferences();
        // Queued, so the start runs from the event loop after construction has finished. With this
        // as context, Qt drops the call if the notifier is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, preferencesAtCreation] {
                if (!_startPending) {
                    return; // a logout came first
                }
                _startPending = false;
                if (!_state.isInitialized && !_disposed) {
                    spawnDetached(initialize(preferencesAtCreation));
                }
            },
            Qt::QueuedConnection);
    }

    connect(&_authNotifier, &AuthNotifier::stateChanged, this,
            [this](const AuthState &, const AuthState &next) { _onAuthStateChanged(next); });
    // A machine that slept across midnight wakes up with yesterday's agenda.
    connect(&_clock, &Clock::wallClockJumped, this, [this](qint64) {
        if (_state.isInitialized) {
            spawnDetached(_checkDayChange());
        }
    });
    // The same instants are other local times in the new zone, and today may be another date.
    connect(&_clock, &Clock::timeZoneChanged, this, [this] {
        // Goes straight to the rebuild and not through _checkDayChange(), which does nothing when
        // now still lies in the agenda's day.
        if (_state.isInitialized) {
            Console::line(QStringLiteral("🌐 [BreakSystemNotifier] Cambio de zona horaria detectado (%1), "
                                         "reconstruyendo agenda...")
                              .arg(QString::fromUtf8(QTimeZone::systemTimeZoneId())));
            spawnDetached(_rebuildToday());
        }
    });
}

BreakSystemNotifier::~BreakSystemNotifier() = default;

// Stores the new state before the signal goes out, so a listener that calls state() already sees
// it. The signal is sent on every publish, even if nothing differs.
void BreakSystemNotifier::_publish(BreakSystemState next) {
    const BreakSystemState previous = _state;
    _state = std::move(next);
    Q_EMIT stateChanged(previous, _state);
}

// Once the system is initialized, further authenticated states change nothing here. After a start
// that failed in the service isInitialized is still false, so the next suitable change tries
// again.
void BreakSystemNotifier::_onAuthStateChanged(const AuthState &next) {
    if (_disposed) {
        return;
    }
    if (canStart(next) && !_state.isInitialized) {
        if (_startPending || _starting) {
            // Folded into the start that is already on its way.
            return;
        }
        Console::line(QStringLiteral("🔍 [BreakSystemNotifier] Usuario autenticado (cambio detectado), esperando antes "
                                     "de inicializar sistema..."));
        _startPending = true;
        _startDelay = _clock.createTimer();
        _startDelay->setSingleShot(true);
        connect(_startDelay.get(), &Timer::timeout, this, &BreakSystemNotifier::_onStartDelayElapsed);
        _startDelay->start(kStartDelay);
        return;
    }
    if (!next.isAuthenticated()) {
        // Ends a start that still waits. One that already runs has isInitialized false until the
        // service is up, so it is not stopped here; initialize() checks for the logout at its end.
        _cancelStartDelay();
        if (_state.isInitialized) {
            Console::line(QStringLiteral("🔍 [BreakSystemNotifier] Usuario cerró sesión, deteniendo sistema.."));
            spawnDetached(stop());
        }
    }
}

void BreakSystemNotifier::_onStartDelayElapsed() {
    if (!_startPending) {
        return;
    }
    _startPending = false;
    if (_startDelay) {
        // This may be the timer whose timeout runs now.
        _startDelay.release()->deleteLater();
    }
    const AuthState &current = _authNotifier.state();
    if (_disposed || !canStart(current) || _state.isInitialized || _starting) {
        return;
    }
    Console::line(QStringLiteral("🔍 [BreakSystemNotifier] Inicializando sistema después del delay..."));
    spawnDetached(initialize(*current.departmentPreferences()));
}

// Clearing the flag also disarms the start queued by the constructor, which has no timer.
// release() empties _startDelay and leaves the deletion to the event loop.
void BreakSystemNotifier::_cancelStartDelay() {
    _startPending = false;
    if (_startDelay) {
        _startDelay->stop();
        _startDelay.release()->deleteLater();
    }
}

// Returns early while the system is up or another start still runs. An error from the service ends
// up in the published state and is not thrown to the caller.
QCoro::Task<> BreakSystemNotifier::initialize(DepartmentPreferences preferences) {
    // Turns null if the notifier is destroyed while a co_await is suspended; no member may be
    // touched after one until this has been checked.
    QPointer<BreakSystemNotifier> self(this);
    if (_state.isInitialized) {
        Console::line(QStringLiteral("⚠️ [BreakSystemNotifier] Sistema ya está inicializado"));
        co_return;
    }
    if (_starting) {
        Console::line(QStringLiteral("⚠️ [BreakSystemNotifier] Inicialización ya en curso, se omite"));
        co_return;
    }
    _starting = true;
    Console::line(QStringLiteral("🔍 [BreakSystemNotifier] Inicializando sistema..."));
    _publish(_state.copyWith(std::nullopt, std::nullopt, true));

    std::exception_ptr failure;
    try {
        BreakModalService &service = _serviceProvider();
        _service = &service;
        QCoro::Task<> starting = service.start(preferences);
        co_await std::move(starting);
        if (!self)
            co_return;
        if (_disposed) {
            // dispose() ran while the service started: nothing may keep running after it.
            service.stop();
            _starting = false;
            co_return;
        }

        _publish(_state.copyWith(true, true, false, std::nullopt, std::nullopt, std::nullopt, preferences));
        _agendaDay = LocalDay::containing(_clock.now());
        Console::line(QStringLiteral("✅ [BreakSystemNotifier] Sistema marcado como activo"));

        co_await _updateState();
        if (!self)
            co_return;
        // A logout may have stopped the system while the state was read: no tick after that.
        if (_state.isInitialized && !_disposed) {
            _startUpdateTimer();
            Console::line(QStringLiteral("✅ [BreakSystemNotifier] Sistema completamente inicializado"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _starting = false;

    if (failure) {
        Console::line(QStringLiteral("❌ [BreakSystemNotifier] Error al inicializar sistema: ") +
                      exceptionMessage(failure));
        // isInitialized keeps its value, which is false if the service failed to start, so a later
        // login can try again.
        _publish(_state.copyWith(std::nullopt, false, false, exceptionMessage(failure)));
        co_return;
    }
    // Logged out while the start ran: the stop that the logout asked for could not run then.
    if (!_authNotifier.state().isAuthenticated() || _disposed) {
        Console::line(
            QStringLiteral("🔍 [BreakSystemNotifier] Sesión cerrada durante la inicialización, deteniendo sistema..."));
        co_await stop();
    }
}

// Has no co_await, so it runs to its end without suspending. The service is stopped and the timer
// released before the state is published, so listeners find nothing still ticking.
QCoro::Task<> BreakSystemNotifier::stop() {
    if (!_state.isInitialized) {
        Console::line(QStringLiteral("⚠️ [BreakSystemNotifier] Sistema no está inicializado"));
        co_return;
    }
    try {
        Console::line(QStringLiteral("🔍 [BreakSystemNotifier] Deteniendo sistema..."));
        if (_service) {
            _service->stop();
        }
        // Just the pointer is dropped; the provider keeps the service. An _updateState() or
        // _rebuildToday() that begins after this finds no service and returns.
        _service = nullptr;
        if (_updateTimer) {
            _updateTimer->stop();
            _updateTimer.release()->deleteLater();
        }
        _publish(_state.copyWith(false, false, false));
        Console::line(QStringLiteral("✅ [BreakSystemNotifier] Sistema detenido"));
    } catch (...) {
        const QString text = exceptionMessage(std::current_exception());
        Console::line(QStringLiteral("❌ [BreakSystemNotifier] Error al detener sistema: ") + text);
        _publish(_state.copyWith(false, false, std::nullopt, text));
    }
}

// Sets _disposed first, so that a start suspended in the service sees it on resuming and stops the
// service again. Unlike stop(), it publishes no state.
void BreakSystemNotifier::dispose() {
    Console::line(QStringLiteral("🔍 [BreakSystemNotifier] Disposing..."));
    _disposed = true;
    _cancelStartDelay();
    if (_service) {
        _service->stop();
        _service = nullptr;
    }
    if (_updateTimer) {
        _updateTimer->stop();
        _updateTimer.release()->deleteLater();
    }
    disconnect(&_authNotifier, nullptr, this, nullptr);
    disconnect(&_clock, nullptr, this, nullptr);
}

void BreakSystemNotifier::_startUpdateTimer() {
    if (_updateTimer) {
        _updateTimer->stop();
        _updateTimer.release()->deleteLater();
    }
    _updateTimer = _clock.createTimer();
    _updateTimer->setSingleShot(false);
    // The tick is not waited for. One that takes longer than 60 seconds overlaps the next, and the
    // in-progress flags of the session check and the rebuild then hold the later one off.
    connect(_updateTimer.get(), &Timer::timeout, this, [this] { spawnDetached(_runMinuteTick()); });
    _updateTimer->start(kTickPeriod);
}

// Runs the three steps in turn. If the session check leads to a stop, the day check finds
// isInitialized false and rebuilds nothing.
QCoro::Task<> BreakSystemNotifier::_runMinuteTick() {
    QPointer<BreakSystemNotifier> self(this);
    co_await _updateState();
    if (!self)
        co_return;
    co_await _validateSessionToken();
    if (!self)
        co_return;
    co_await _checkDayChange();
}

QCoro::Task<> BreakSystemNotifier::_updateState() {
    QPointer<BreakSystemNotifier> self(this);
    if (!_service) {
        co_return;
    }
    // A stop during the awaits clears _service; the copy keeps the remaining reads on the same
    // service.
    BreakModalService *service = _service;
    try {
        Console::line(QStringLiteral("🔄 [BreakSystemNotifier] Actualizando estado..."));
        const std::optional<QDateTime> nextBreakTime = co_await service->getNextBreakTime();
        const QMap<QString, qint64> stats = co_await service->getStats();
        const QList<ScheduledBreak> breaks = co_await service->getScheduledBreaks();
        if (!self)
            co_return;
        Console::line(QStringLiteral("📊 [BreakSystemNotifier] Próxima pausa: ") +
                      (nextBreakTime ? instant::text(*nextBreakTime) : QStringLiteral("null")));
        Console::line(QStringLiteral("📊 [BreakSystemNotifier] Stats: ") + statsText(stats));
        Console::line(QStringLiteral("📊 [BreakSystemNotifier] Pausas programadas: ") + QString::number(breaks.size()));
        // Leaves the flags as they are at this moment, so a read that ends after a stop cannot
        // mark the system as running again.
        _publish(_state.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, nextBreakTime, stats,
                                 std::nullopt, breaks));
        Console::line(QStringLiteral("✅ [BreakSystemNotifier] Estado actualizado correctamente"));
    } catch (...) {
        Console::line(QStringLiteral("❌ [BreakSystemNotifier] Error al actualizar estado: ") +
                      exceptionMessage(std::current_exception()));
    }
}

QCoro::Task<> BreakSystemNotifier::_validateSessionToken() {
    QPointer<BreakSystemNotifier> self(this);
    if (_sessionExpiryInProgress || !_authNotifier.state().isAuthenticated()) {
        co_return;
    }
    // Covers the check as well as the logout, so sessionExpiryInProgress() is also true during a
    // check that finds the session valid.
    _sessionExpiryInProgress = true;
    try {
        const bool expired = co_await _authService.isSessionExpired();
        if (self && expired) {
            Console::line(
                QStringLiteral("⏱️ [BreakSystemNotifier] Token expirado detectado en cron, cerrando sesión"));
            co_await _authNotifier.handleSessionExpired();
        }
    } catch (...) {
        Console::line(QStringLiteral("❌ [BreakSystemNotifier] Error manejando sesión expirada: ") +
                      exceptionMessage(std::current_exception()));
    }
    if (self) {
        _sessionExpiryInProgress = false;
    }
}

// An agenda of 4 May checked at 00:00:30 on 5 May is rebuilt, and so is one whose clock was set
// back to 3 May. Before the first start _agendaDay is invalid and nothing happens.
QCoro::Task<> BreakSystemNotifier::_checkDayChange() {
    if (!_state.isInitialized || !_service || _disposed || !_agendaDay.isValid()) {
        co_return;
    }
    const LocalDay today = LocalDay::containing(_clock.now());
    if (_agendaDay.contains(_clock.now()) || _rebuildInProgress) {
        co_return;
    }
    Console::line(QStringLiteral("📅 [BreakSystemNotifier] Cambio de día detectado (%1 → %2), reconstruyendo agenda...")
                      .arg(_agendaDay.date().toString(Qt::ISODate), today.date().toString(Qt::ISODate)));
    co_await _rebuildToday();
}

// Uses the preferences in the state if none are stored. Requests that arrive during a rebuild are
// folded: two zone changes while one pass runs cause one more pass, not two.
QCoro::Task<> BreakSystemNotifier::_rebuildToday() {
    QPointer<BreakSystemNotifier> self(this);
    if (!_state.isInitialized || !_service || _disposed) {
        co_return;
    }
    if (_rebuildInProgress) {
        // The rebuild under way runs once more when it ends, with what holds then.
        _rebuildAgain = true;
        co_return;
    }
    _rebuildInProgress = true;
    do {
        _rebuildAgain = false;
        std::optional<DepartmentPreferences> preferences =
            DepartmentPreferencesStorage(_preferences).readStoredDepartmentPreferences();
        if (!preferences) {
            preferences = _state.preferences;
        }
        if (!preferences || !_service) {
            break;
        }
        // Taken before the rebuild. If that begins at 23:59:59 on 4 May and ends at 00:00:01,
        // _agendaDay becomes 4 May and the next tick rebuilds for 5 May.
        const LocalDay today = LocalDay::containing(_clock.now());
        BreakModalService *service = _service;
        try {
            QCoro::Task<> rebuilding = service->rebuildForNewDay(*preferences);
            co_await std::move(rebuilding);
            if (!self)
                co_return;
            // Set only after success; after an error the old day stays, so _checkDayChange() still
            // sees a change of day.
            _agendaDay = today;
            _publish(_state.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     *preferences));
            co_await _updateState();
            if (!self)
                co_return;
        } catch (...) {
            // The next minute tick tries again.
            Console::line(QStringLiteral("❌ [BreakSystemNotifier] Error al reconstruir agenda del nuevo día: ") +
                          exceptionMessage(std::current_exception()));
            if (!self)
                co_return;
        }
    } while (_rebuildAgain && _state.isInitialized && !_disposed);
    // Every way out of the loop with the notifier alive comes here; a flag left set would hold off
    // all later rebuilds.
    _rebuildInProgress = false;
}

} // namespace movola

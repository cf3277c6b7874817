#pragma once

#include "core/breaksystem/break_system_state.h"
#include "core/platform/local_day.h"

#include <QDate>
#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace movola {

class AuthNotifier;
class AuthService;
class BreakModalService;
class Clock;
class PreferencesStore;
class Timer;
class AuthState;

// Ties the break machinery to the login: starts the break presentation shortly after the user
// becomes authenticated with department preferences, stops it when the user is logged out, and
// runs a minute tick that refreshes the published state, ends an expired session and, when the
// local day has changed, rebuilds the new day's agenda. A change of the time zone rebuilds today's
// agenda in the new zone at once.
//
// One start per login: authentication changes that arrive while a start waits for its delay or
// runs are folded into that start, and the start uses the authentication state current when its
// delay ends. A logout that arrives while a start runs stops the system as soon as it has started.
class BreakSystemNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStartDelay{200};
    static constexpr std::chrono::seconds kTickPeriod{60};

    // The break presentation service, created on first use and kept for the whole process.
    using ServiceProvider = std::function<BreakModalService &()>;

    // `preferences` holds the stored department preferences that the new day's agenda is built
    // from. Every reference outlives the notifier.
    BreakSystemNotifier(Clock &clock, AuthNotifier &authNotifier, AuthService &authService,
                        ServiceProvider serviceProvider, PreferencesStore &preferences, QObject *parent = nullptr);
    ~BreakSystemNotifier() override;

    const BreakSystemState &state() const { return _state; }
    bool sessionExpiryInProgress() const { return _sessionExpiryInProgress; }

    QCoro::Task<> initialize(DepartmentPreferences preferences);
    QCoro::Task<> stop();
    // Releases the timer and stops the break presentation; the notifier ignores everything after.
    void dispose();

    void _startUpdateTimer();
    QCoro::Task<> _runMinuteTick();
    QCoro::Task<> _updateState();
    QCoro::Task<> _validateSessionToken();
    // Rebuilds the agenda when now lies outside the local day of the running agenda.
    QCoro::Task<> _checkDayChange();
    // Rebuilds today's agenda from the stored preferences (a new day, a new time zone).
    QCoro::Task<> _rebuildToday();

Q_SIGNALS:
    void stateChanged(const movola::BreakSystemState &previous, const movola::BreakSystemState &next);

private:
    void _publish(BreakSystemState next);
    void _onAuthStateChanged(const AuthState &next);
    void _onStartDelayElapsed();
    void _cancelStartDelay();

    Clock &_clock;
    AuthNotifier &_authNotifier;
    AuthService &_authService;
    ServiceProvider _serviceProvider;
    PreferencesStore &_preferences;

    BreakSystemState _state;
    BreakModalService *_service = nullptr;
    std::unique_ptr<Timer> _updateTimer;
    std::unique_ptr<Timer> _startDelay;
    bool _sessionExpiryInProgress = false;
    // A start is queued (at creation) or waits for its delay.
    bool _startPending = false;
    // initialize() runs.
    bool _starting = false;
    bool _rebuildInProgress = false;
    bool _rebuildAgain = false;
    bool _disposed = false;
    // The local day the running agenda was built for.
    LocalDay _agendaDay;
};

} // namespace movola

#pragma once

#include "core/observability/observability_log_context.h"
#include "core/platform/preferences_store.h"
#include "core/scheduling/department_preferences_storage.h"
#include "core/session/auth_service.h"
#include "core/session/auth_state.h"

#include <QObject>

#include <memory>

namespace movola {

// The one observable holder of the authentication state. It restores a persisted session right
// after construction, logs in through AuthService, keeps the last login's department preferences
// in the preferences store, ends the session on logout or expiry and feeds the log context. No
// operation fails to its caller: the outcome is in the state.
class AuthNotifier : public QObject {
    Q_OBJECT
public:
    // `preferences` keeps the department preferences; all three outlive the holder. The restore of
    // the persisted session is queued to run as soon as control returns to the event loop.
    AuthNotifier(AuthService &authService, PreferencesStore &preferences,
                 ObservabilityLogContext &logContext = ObservabilityLogContext::instance(), QObject *parent = nullptr);

    // The container entry `authProvider`: prints its two lines and builds the holder.
    static std::unique_ptr<AuthNotifier>
    create(AuthService &authService, PreferencesStore &preferences,
           ObservabilityLogContext &logContext = ObservabilityLogContext::instance());

    const AuthState &state() const { return _state; }
    bool isHandlingSessionExpiry() const { return _isHandlingSessionExpiry; }

    QCoro::Task<> login(QString documentNumber, QString documentType, QString organizationId);
    // Wipes the session; on a failure (only the preferences store can fail) the state keeps the
    // session and carries the failure's text as error.
    QCoro::Task<> logout();
    // Ends an expired session; a second report while one is being handled is dropped. Always ends
    // unauthenticated with kSessionExpiredMessage.
    QCoro::Task<> handleSessionExpired();
    void clearError();

Q_SIGNALS:
    // Every replacement of the state, also when the values are equal.
    void stateChanged(const movola::AuthState &previous, const movola::AuthState &next);

private:
    void setState(AuthState next);
    QCoro::Task<> _restorePersistedSession();
    QString cleanedFailure(const std::exception_ptr &failure) const;

    void _saveDepartmentPreferences(const DepartmentPreferences &preferences);
    std::optional<DepartmentPreferences> _readStoredDepartmentPreferences() const;
    void _clearStoredDepartmentPreferences();

    AuthService &_authService;
    DepartmentPreferencesStorage _preferencesStorage;
    ObservabilityLogContext &_logContext;
    AuthState _state;
    bool _isHandlingSessionExpiry = false;
};

} // namespace movola

/*
 * Turns the outcomes of restore, login, logout and expiry into one AuthState, replaced through
 * setState, which hands the old and new values to listeners. AuthService does the session work,
 * while the department preferences are stored apart from it, and a restore needs both. These
 * operations are coroutines that may resume after the holder is gone, so a QPointer taken before
 * the wait is checked before a member is touched again. Exceptions are caught into an
 * exception_ptr and end in the state or on the console.
 */
#include "core/session/auth_notifier.h"

#include "core/backend/app_exception.h"
#include "core/backend/error_text_rules.h"
#include "core/backend/http_failure.h"
#include "core/backend/thrown_value.h"
#include "core/platform/console.h"

#include <QPointer>

#include <stdexcept>

namespace movola {

namespace {

QString yesOrNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The type of a thrown value, for the diagnostic line.
QString typeName(const std::exception_ptr &failure) {
    // The first matching handler wins, so std::logic_error has to stand before its base
    // std::exception. A thrown value that matches none of them leaves the empty handler and
    // becomes "unknown".
    try {
        std::rethrow_exception(failure);
    } catch (const AppException &) {
        return QStringLiteral("AppException");
    } catch (const HttpFailure &) {
        return QStringLiteral("HttpFailure");
    } catch (const std::logic_error &) {
        return QStringLiteral("std::logic_error");
    } catch (const std::exception &) {
        return QStringLiteral("std::exception");
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

} // namespace

// The queued restore has this object as its context, so Qt drops the call if the holder is
// destroyed first. Until it runs, state() is a default AuthState.
AuthNotifier::AuthNotifier(AuthService &authService, PreferencesStore &preferences, ObservabilityLogContext &logContext,
                           QObject *parent)
    : QObject(parent), _authService(authService), _preferencesStorage(preferences), _logContext(logContext) {
    Console::line(QStringLiteral("🔍 [AuthProvider] Constructor AuthNotifier iniciado"));
    // Runs before anything else this holder is asked to do, but after the caller has finished.
    QMetaObject::invokeMethod(
        this, [this] { _restorePersistedSession(); }, Qt::QueuedConnection);
}

// Passes no parent, so the unique_ptr is the sole owner of the holder.
std::unique_ptr<AuthNotifier> AuthNotifier::create(AuthService &authService, PreferencesStore &preferences,
                                                   ObservabilityLogContext &logContext) {
    Console::line(QStringLiteral("🔍 [AuthProvider] Creando AuthNotifier..."));
    Console::line(QStringLiteral("🔍 [AuthProvider] AuthService obtenido: AuthService"));
    return std::make_unique<AuthNotifier>(authService, preferences, logContext);
}

void AuthNotifier::setState(AuthState next) {
    // The new state is in place before the signal goes out, so a slot that calls state() already
    // sees it; the old one lives on in this local for the length of the emit.
    const AuthState previous = std::exchange(_state, std::move(next));
    Q_EMIT stateChanged(previous, _state);
}

void AuthNotifier::_saveDepartmentPreferences(const DepartmentPreferences &preferences) {
    _preferencesStorage.saveDepartmentPreferences(preferences);
}

std::optional<DepartmentPreferences> AuthNotifier::_readStoredDepartmentPreferences() const {
    return _preferencesStorage.readStoredDepartmentPreferences();
}

void AuthNotifier::_clearStoredDepartmentPreferences() {
    _preferencesStorage.clearStoredDepartmentPreferences();
}

QCoro::Task<> AuthNotifier::_restorePersistedSession() {
    QPointer<AuthNotifier> self(this);
    Console::line(QStringLiteral("🔍 [AuthProvider] Restaurando sesión persistida..."));
    std::exception_ptr failure;
    try {
        auto reading = _authService.getCurrentUser();
        const std::optional<UserData> user = co_await std::move(reading);
        if (!self)
            co_return;
        const std::optional<DepartmentPreferences> preferences = _readStoredDepartmentPreferences();
        // Half a session is not restored: with a user but no preferences, or the reverse, the
        // state stays as it was and no error is shown.
        if (!user || !preferences) {
            Console::line(QStringLiteral("ℹ️ [AuthProvider] Sesión persistida incompleta (user: %1, prefs: %2)")
                              .arg(yesOrNo(user.has_value()), yesOrNo(preferences.has_value())));
            co_return;
        }
        setState(_state.copyWith(std::nullopt, user, preferences, std::nullopt, true));
        _logContext.setUser(user->id, user->organizationId);
        Console::line(QStringLiteral("✅ [AuthProvider] Sesión restaurada automáticamente"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed restore is printed but not put in the state. No check of self is needed here,
    // because these lines touch no member.
    Console::line(QStringLiteral("⚠️ [AuthProvider] No se pudo restaurar sesión persistida: ") +
                  ThrownValue::textForm(failure));
}

// The console lines are diagnostics; the returned text comes from cleanExceptionMessage. The 11 is
// the length of "Exception: ", so "Exception: Sin red" is printed as "Sin red".
QString AuthNotifier::cleanedFailure(const std::exception_ptr &failure) const {
    const QString text = ThrownValue::textForm(failure);
    if (ThrownValue::isException(failure)) {
        Console::line(QStringLiteral("🔍 [AuthProvider] Exception.toString(): \"%1\"").arg(text));
        if (text.startsWith(QLatin1String("Exception: "))) {
            Console::line(QStringLiteral("🔍 [AuthProvider] Mensaje después de remover \"Exception: \": \"%1\"")
                              .arg(text.mid(11)));
        }
    }
    return cleanExceptionMessage(failure);
}

QCoro::Task<> AuthNotifier::login(QString documentNumber, QString documentType, QString organizationId) {
    QPointer<AuthNotifier> self(this);
    _logContext.setLoginAttempt(documentNumber, documentType, organizationId);
    setState(_state.copyWith(true));
    std::exception_ptr failure;
    try {
        // The order here is organization, type, number, the reverse of this method's parameters.
        // They are strings alike, so the compiler would not notice a swap.
        auto loggingIn = _authService.login(LoginRequest{organizationId, documentType, documentNumber});
        const LoginResponse response = co_await std::move(loggingIn);
        if (!self)
            co_return;
        const DepartmentPreferences &preferences = response.departmentPreferences;
        Console::line(QStringLiteral("📥 [AuthProvider] Preferencias recibidas tras login: start=%1, end=%2, "
                                     "interval=%3, days=%4")
                          .arg(preferences.reminderStartDate(), preferences.reminderEndDate(),
                               QString::number(preferences.reminderIntervalMinutes()),
                               QString::number(preferences.dayPreferences().size())));
        for (const DayPreference &day : preferences.dayPreferences()) {
            Console::line(QStringLiteral("   • %1: %2 - %3")
                              .arg(day.dayOfWeek(), day.reminderStartTime(), day.reminderEndTime()));
        }
        // Saved before the state changes: if the store throws, the handler below ends the login as
        // a failure, and listeners are not told of a session whose preferences were not kept.
        _saveDepartmentPreferences(preferences);
        setState(_state.copyWith(false, response.user, preferences, std::nullopt, true));
        _logContext.setUser(response.user.id, response.user.organizationId);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure may also arrive after the holder is gone, so the check is repeated on this path
    // before the state is touched.
    if (!self)
        co_return;
    Console::line(QStringLiteral("🔍 [AuthProvider] Error capturado (raw): ") + ThrownValue::textForm(failure));
    Console::line(QStringLiteral("🔍 [AuthProvider] Tipo de error: ") + typeName(failure));
    const QString message = cleanedFailure(failure);
    Console::line(QStringLiteral("✅ [AuthProvider] Mensaje limpio guardado: \"%1\"").arg(message));
    setState(_state.copyWith(false, std::nullopt, std::nullopt, message, false));
}

// The state is reset last, after the service and the stored preferences. An exception from either
// skips the reset and the clearing of the log context, and just adds the error to the present
// state.
QCoro::Task<> AuthNotifier::logout() {
    QPointer<AuthNotifier> self(this);
    std::exception_ptr failure;
    try {
        auto loggingOut = _authService.logout();
        co_await std::move(loggingOut);
        if (!self)
            co_return;
        _clearStoredDepartmentPreferences();
        setState(AuthState());
        _logContext.clearUser();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Takes the raw text form, unlike login, which cleans the message first.
    setState(_state.copyWith(std::nullopt, std::nullopt, std::nullopt, ThrownValue::textForm(failure)));
}

QCoro::Task<> AuthNotifier::handleSessionExpired() {
    // The flag is set before the first wait, so when two requests report an expiry together, the
    // second returns here and there is one logout and one state change.
    if (_isHandlingSessionExpiry)
        co_return;
    _isHandlingSessionExpiry = true;
    QPointer<AuthNotifier> self(this);
    std::exception_ptr failure;
    try {
        auto loggingOut = _authService.logout();
        co_await std::move(loggingOut);
        if (!self)
            co_return;
        _clearStoredDepartmentPreferences();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Unlike in logout, a failure here is printed and the session still ends.
    if (failure) {
        Console::line(QStringLiteral("⚠️ [AuthProvider] Error durante logout por sesión expirada: ") +
                      ThrownValue::textForm(failure));
    }
    // Built from scratch and not with copyWith, so no user or preferences carry over from the old
    // state.
    setState(AuthState(false, std::nullopt, std::nullopt, QString::fromUtf8(AuthState::kSessionExpiredMessage), false));
    _logContext.clearUser();
    // Lowered after the signal, so a slot that reports another expiry while handling stateChanged
    // is dropped as well.
    _isHandlingSessionExpiry = false;
}

void AuthNotifier::clearError() {
    // Passes no field, so the clearing rests wholly on how copyWith treats an error that is left
    // out; changing that default changes this method.
    setState(_state.copyWith());
}

} // namespace movola

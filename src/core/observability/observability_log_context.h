#pragma once

#include "core/platform/preferences_store.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace movola {

// Who and what every shipped event and crash report is about: the installation's session id, the
// logged-in user, and the login attempt in progress (only the last four characters of the
// document number are ever kept). Empty texts count as unknown.
class ObservabilityLogContext {
public:
    static constexpr auto kSessionIdKey = "observability_session_id";

    // The process-wide context that the program uses.
    static ObservabilityLogContext &instance();

    // Reads the persisted session id, or creates and stores a new one. Store failures propagate.
    QCoro::Task<> ensureInitialized(PreferencesStore &preferences);

    void setUser(const QString &userId, const QString &organizationId);
    void clearUser();
    void setLoginAttempt(const QString &documentNumber, const QString &documentType, const QString &organizationId);

    const std::optional<QString> &sessionId() const { return _sessionId; }
    const std::optional<QString> &userId() const { return _userId; }
    const std::optional<QString> &organizationId() const { return _organizationId; }
    const std::optional<QString> &loginOrganizationId() const { return _loginOrganizationId; }
    const std::optional<QString> &loginDocumentType() const { return _loginDocumentType; }
    const std::optional<QString> &loginDocumentSuffix() const { return _loginDocumentSuffix; }
    // Called after every change of the user or the login attempt (the one listener: the crash
    // report file keeps its diagnostics current). Empty to stop.
    void setChangeListener(std::function<void()> listener);

    bool hasLoginAttempt() const { return _loginOrganizationId || _loginDocumentType || _loginDocumentSuffix; }

    // All that any log or console line shows of a document number: its last four characters
    // (the whole of a shorter one), trimmed.
    static QString documentSuffix(const QString &documentNumber);
    // A document number as console lines and text forms show it: "***" and its suffix.
    static QString maskedDocumentNumber(const QString &documentNumber);

    // A version 4 UUID from the system's cryptographically secure random source, lower-case 8-4-4-4-12.
    static QString generateSessionId();

private:
    void clearLoginAttempt();
    void notifyChanged();

    std::function<void()> _changeListener;
    std::optional<QString> _sessionId;
    std::optional<QString> _userId;
    std::optional<QString> _organizationId;
    std::optional<QString> _loginOrganizationId;
    std::optional<QString> _loginDocumentType;
    std::optional<QString> _loginDocumentSuffix;
};

} // namespace movola

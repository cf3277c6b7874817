/*
 * Keeps the session id, the user and the login attempt that telemetry is labelled with. Changes to
 * the user or the attempt are stored in full first and then announced to the one listener, which
 * runs synchronously and so sees a consistent state. Setting or clearing the user also ends the
 * login attempt. The session id is absent until ensureInitialized() has run, and setting it does
 * not notify the listener.
 */
#include "core/observability/observability_log_context.h"

#include <QRandomGenerator>

#include <array>

namespace movola {

namespace {

std::optional<QString> known(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

ObservabilityLogContext &ObservabilityLogContext::instance() {
    static ObservabilityLogContext context;
    return context;
}

QCoro::Task<> ObservabilityLogContext::ensureInitialized(PreferencesStore &preferences) {
    const QString key = QLatin1String(kSessionIdKey);
    std::optional<QString> stored = preferences.getString(key);
    // A stored empty id is replaced like a missing one. The member is set last, so if the store
    // throws, it keeps its former value.
    if (!stored || stored->isEmpty()) {
        stored = generateSessionId();
        preferences.setString(key, *stored);
    }
    _sessionId = stored;
    co_return;
}

QString ObservabilityLogContext::generateSessionId() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<quint8, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Splits the words into bytes, lowest first: for i = 5 this takes word 1 shifted right by
        // 8, its second byte.
        bytes[i] = static_cast<quint8>(words[i / 4] >> (8 * (i % 4)));
    }
    // Forces the version digit to 4 and, on the next line, the top variant bits to binary 10: 0xAB
    // becomes 0x4B there, and 0xFF becomes 0xBF.
    bytes[6] = static_cast<quint8>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<quint8>((bytes[8] & 0x3F) | 0x80);
    QString hex;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            hex += QLatin1Char('-');
        }
        hex += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    }
    return hex;
}

void ObservabilityLogContext::setUser(const QString &userId, const QString &organizationId) {
    _userId = known(userId);
    _organizationId = known(organizationId);
    clearLoginAttempt();
    notifyChanged();
}

void ObservabilityLogContext::clearUser() {
    _userId.reset();
    _organizationId.reset();
    clearLoginAttempt();
    notifyChanged();
}

void ObservabilityLogContext::setLoginAttempt(const QString &documentNumber, const QString &documentType,
                                              const QString &organizationId) {
    _loginOrganizationId = known(organizationId.trimmed());
    _loginDocumentType = known(documentType.trimmed());
    _loginDocumentSuffix = known(documentSuffix(documentNumber));
    notifyChanged();
}

void ObservabilityLogContext::setChangeListener(std::function<void()> listener) {
    _changeListener = std::move(listener);
}

void ObservabilityLogContext::notifyChanged() {
    if (_changeListener) {
        _changeListener();
    }
}

QString ObservabilityLogContext::documentSuffix(const QString &documentNumber) {
    // Trimming comes first, so trailing spaces do not use up the four characters: "12345678 "
    // gives "5678".
    return documentNumber.trimmed().right(4);
}

QString ObservabilityLogContext::maskedDocumentNumber(const QString &documentNumber) {
    return QStringLiteral("***") + documentSuffix(documentNumber);
}

void ObservabilityLogContext::clearLoginAttempt() {
    _loginOrganizationId.reset();
    _loginDocumentType.reset();
    _loginDocumentSuffix.reset();
}

} // namespace movola

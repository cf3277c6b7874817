#pragma once

#include "core/backend/directory/oauth2_token_response.h"
#include "core/backend/http_client.h"
#include "core/observability/app_logger.h"
#include "core/platform/clock.h"
#include "core/platform/secure_store.h"
#include "core/session/init_kinetto_response.h"
#include "core/session/login_request.h"
#include "core/session/login_response.h"
#include "core/session/user_data.h"
#include "core/storage/database_service.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <optional>

namespace movola {

// Logs a user in against the break platform, keeps the session's tokens and user row through the
// session store, tells whether the session has expired, rebuilds the user after a restart and
// wipes everything at logout. Stateless apart from its collaborators; tokens are never logged.
class AuthService {
public:
    static constexpr auto kPlatformHeader = "x-norvane-platform";
    static constexpr auto kPlatformValue = "windows-kinetto-web";
    static constexpr auto kTimezoneHeader = "x-norvane-timezone-diff";
    static constexpr auto kTokenExpiryKey = "token_expiry";
    // The synthetic e-mail of the user row: "<document number>@" + this domain (reserved, never
    // delivered).
    static constexpr auto kMailDomain = "movola.invalid";
    // A session counts as expired this long before its expiry.
    static constexpr qint64 kExpiryMarginMs = 30000;

    // All five outlive the service.
    AuthService(HttpClient &http, DatabaseService &database, AppLogger &logger, SecureStore &secureStore, Clock &clock);

    // Fails with an AppException carrying a user-facing message, or passes other failures on.
    QCoro::Task<LoginResponse> login(LoginRequest request);
    // Wipes tokens, agenda and user. Never fails.
    QCoro::Task<> logout();
    // The stored user, or none (also on any failure).
    QCoro::Task<std::optional<UserData>> getCurrentUser();
    // Expiry from the access token's `exp`, else the id token's, else `token_expiry`; counted 30 s
    // early. Missing tokens and every failure count as expired.
    QCoro::Task<bool> isSessionExpired();

    // The machine's current offset from UTC in whole hours, truncated toward zero ("-5" for
    // UTC-5, "5" for UTC+5:45, "-3" for UTC-3:30).
    static QString timezoneDiffHours(const QDateTime &localNow);
    // "C" becomes "CC"; every other text stays as it is.
    static QString _normalizeDocumentType(const QString &type);
    // The `sub` claim of the id token; throws AppException "Error al extraer userId del token: …".
    QString _extractUserIdFromIdToken(const QString &idToken);
    // The `exp` claim as an instant (UTC), or none.
    std::optional<QDateTime> _extractJwtExpiry(const QString &token);

private:
    QCoro::Task<> ensureDatabase();
    QCoro::Task<OAuth2TokenResponse> _getOAuth2Token();
    QCoro::Task<InitKinettoResponse> _initKinettoWeb(QString accessToken, LoginRequest request);
    InitKinettoResponse parseInitAnswer(const HttpBody &body);
    QCoro::Task<> _saveToken(QString accessToken, qint64 expiresIn);
    QCoro::Task<LoginResponse> runLogin(LoginRequest request);
    QCoro::Task<> verifyStoredTokens();

    HttpClient &_http;
    DatabaseService &_database;
    AppLogger &_logger;
    SecureStore &_secureStore;
    Clock &_clock;
};

} // namespace movola

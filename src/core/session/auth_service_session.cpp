// The session half of AuthService: the bootstrap token's expiry, reading the JWT claims, the
// expiry test, logout and the user after a restart.
#include "core/session/auth_service.h"

#include "core/backend/app_exception.h"
#include "core/backend/thrown_value.h"
#include "core/platform/console.h"
#include "core/platform/json_text.h"
#include "core/session/jwt_payload.h"

#include <limits>

namespace movola {

namespace {

// Upper saturation bound in milliseconds; the lower bound is its negation, one above the type's
// minimum, so the range is symmetric and negating the bound cannot overflow.
constexpr qint64 kMaxMs = std::numeric_limits<qint64>::max();

// Seconds to milliseconds without overflow: far-off instants saturate.
qint64 secondsToMs(qint64 seconds) {
    // The bound is tested before multiplying because signed overflow is undefined in C++. The
    // largest value let through is 9223372036854775 seconds, which becomes 9223372036854775000 ms
    // and still fits; one second more saturates.
    if (seconds > kMaxMs / 1000)
        return kMaxMs;
    if (seconds < -(kMaxMs / 1000))
        return -kMaxMs;
    return seconds * 1000;
}

// Adds two millisecond counts, clamping at either bound instead of wrapping. Each test moves b to
// the other side, so the check itself cannot overflow: with a = kMaxMs and b = 60000, a exceeds
// kMaxMs - 60000 and the result is kMaxMs.
qint64 saturatingAdd(qint64 a, qint64 b) {
    if (b > 0 && a > kMaxMs - b)
        return kMaxMs;
    if (b < 0 && a < -kMaxMs - b)
        return -kMaxMs;
    return a + b;
}

// Accepts a whole base-10 number with surrounding blanks, so " 1700 " gives 1700. Empty text,
// "12.5" and numbers outside 64 bits give none, which keeps a bad value distinct from a genuine 0.
std::optional<qint64> parseDecimal(const QString &text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// Stores the bootstrap token and its expiry for isSessionExpired() to fall back on. The parameters
// are taken by value because the coroutine may suspend before it uses them, and a reference could
// outlive the caller's text.
QCoro::Task<> AuthService::_saveToken(QString accessToken, qint64 expiresIn) {
    try {
        auto opening = ensureDatabase();
        co_await std::move(opening);
        // The lifetime is relative and in seconds, while the stored value is an absolute instant
        // in milliseconds. At 1700000000000 ms, a lifetime of 3600 gives 1700003600000.
        const qint64 expiryMs = saturatingAdd(_clock.nowUtc().toMSecsSinceEpoch(), secondsToMs(expiresIn));
        auto writingToken = _secureStore.write(QStringLiteral("access_token"), accessToken);
        co_await std::move(writingToken);
        auto writingExpiry = _secureStore.write(QLatin1String(kTokenExpiryKey), QString::number(expiryMs));
        co_await std::move(writingExpiry);
        _logger.debug(QStringLiteral("✅ [AuthService] Token de bootstrap guardado en secure storage"));
    } catch (...) {
        _logger.error(QStringLiteral("❌ [AuthService] Error al guardar token: ") +
                      ThrownValue::textForm(std::current_exception()));
        // Rethrows the original exception with its type intact, so the caller learns that the save
        // failed.
        throw;
    }
}

// Failures raised inside the try block, including the two AppExceptions, are caught by its own
// handler and reduced to text. They are then logged and thrown once more under a single prefix, so
// callers meet one exception type whatever went wrong while decoding.
QString AuthService::_extractUserIdFromIdToken(const QString &idToken) {
    QString errorText;
    try {
        const auto payload = JwtPayload::read(idToken);
        if (!payload)
            throw AppException(QStringLiteral("Token JWT inválido"));
        const auto sub = payload->find("sub");
        // An explicit null is treated like a missing claim, so it cannot turn into an id.
        if (sub == payload->end() || sub->is_null()) {
            throw AppException(QStringLiteral("No se encontró userId en el token"));
        }
        return JsonText::of(*sub);
    } catch (...) {
        errorText = ThrownValue::textForm(std::current_exception());
    }
    _logger.error(QStringLiteral("❌ [AuthService] Error al decodificar idToken: ") + errorText);
    throw AppException(QStringLiteral("Error al extraer userId del token: ") + errorText);
}

std::optional<QDateTime> AuthService::_extractJwtExpiry(const QString &token) {
    try {
        const auto payload = JwtPayload::read(token);
        if (!payload)
            return std::nullopt;
        const auto exp = payload->find("exp");
        if (exp == payload->end())
            return std::nullopt;
        std::optional<qint64> seconds;
        // The unsigned case has to come first: is_number_integer() is also true for unsigned
        // values, and reading one above the signed maximum as qint64 would turn it negative. Here
        // such a value is capped instead.
        if (exp->is_number_unsigned()) {
            const auto value = exp->get<std::uint64_t>();
            seconds = value > static_cast<std::uint64_t>(kMaxMs) ? kMaxMs : static_cast<qint64>(value);
        } else if (exp->is_number_integer()) {
            seconds = exp->get<qint64>();
        } else if (exp->is_string()) {
            seconds = parseDecimal(QString::fromStdString(exp->get<std::string>()));
        }
        // Still empty when the claim is a fraction such as 1700000000.5, a boolean, null or
        // unparsable text; the caller then tries its next source.
        if (!seconds)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(secondsToMs(*seconds), Qt::UTC);
    } catch (...) {
        _logger.warning(QStringLiteral("⚠️ [AuthService] No se pudo extraer exp de JWT: ") +
                        ThrownValue::textForm(std::current_exception()));
    }
    return std::nullopt;
}

QCoro::Task<bool> AuthService::isSessionExpired() {
    try {
        auto opening = ensureDatabase();
        co_await std::move(opening);
        auto readingAccess = _database.getAccessToken();
        const auto accessToken = co_await std::move(readingAccess);
        auto readingId = _database.getIdToken();
        const auto idToken = co_await std::move(readingId);
        // Both tokens must be present, even though one readable expiry would be enough for the
        // test below.
        if (!accessToken || !idToken)
            co_return true;

        std::optional<qint64> expiryMs;
        // The sources are tried in order and the first that yields an expiry decides; the two
        // tokens' expiries are not compared with each other.
        if (auto expiry = _extractJwtExpiry(*accessToken)) {
            expiryMs = expiry->toMSecsSinceEpoch();
        } else if (auto idExpiry = _extractJwtExpiry(*idToken)) {
            expiryMs = idExpiry->toMSecsSinceEpoch();
        } else {
            // Neither token says: the bootstrap token's expiry stands in.
            auto readingExpiry = _secureStore.read(QLatin1String(kTokenExpiryKey));
            const auto stored = co_await std::move(readingExpiry);
            if (!stored)
                co_return true;
            // This text was written by _saveToken() and is already in milliseconds, unlike the
            // `exp` claim, so it must not go through secondsToMs().
            expiryMs = parseDecimal(*stored);
            if (!expiryMs)
                co_return true;
        }
        // The comparison is strict. With an expiry of 1000000 ms the limit is 970000: at 970000
        // the session still holds, at 970001 it has expired. The saturating add keeps a hugely
        // negative expiry from wrapping round into the future.
        co_return _clock.nowUtc().toMSecsSinceEpoch() > saturatingAdd(*expiryMs, -kExpiryMarginMs);
    } catch (...) {
        _logger.warning(QStringLiteral("⚠️ [AuthService] Error al verificar token: ") +
                        ThrownValue::textForm(std::current_exception()));
    }
    co_return true;
}

QCoro::Task<> AuthService::logout() {
    _logger.info(QStringLiteral("🚪 [AuthService] Cerrando sesión..."));
    // Any failure while opening or wiping is logged and goes no further, so a caller awaiting the
    // logout continues normally either way.
    try {
        auto opening = ensureDatabase();
        co_await std::move(opening);
        auto wiping = _database.clearAllUserData();
        co_await std::move(wiping);
        _logger.debug(QStringLiteral("✅ [AuthService] Todos los datos eliminados de la base de datos"));
    } catch (...) {
        _logger.warning(QStringLiteral("⚠️ [AuthService] Error al limpiar datos: ") +
                        ThrownValue::textForm(std::current_exception()));
    }
    _logger.debug(QStringLiteral("✅ [AuthService] Sesión cerrada correctamente"));
}

QCoro::Task<std::optional<UserData>> AuthService::getCurrentUser() {
    try {
        auto opening = ensureDatabase();
        co_await std::move(opening);
        Console::line(QStringLiteral("🔍 [AuthService] getCurrentUser() iniciado"));
        auto reading = _database.getCurrentUser();
        const std::optional<User> row = co_await std::move(reading);
        Console::line(QStringLiteral("🔍 [AuthService] Usuario de BD obtenido: ") +
                      (row ? row->id : QStringLiteral("null")));
        if (!row) {
            Console::line(QStringLiteral("ℹ️ [AuthService] No hay usuario en BD"));
            co_return std::nullopt;
        }
        Console::line(QStringLiteral("🔍 [AuthService] Creando UserData..."));
        // The fields are filled by position, so their order must follow the UserData declaration;
        // the row's nit becomes organizationId.
        UserData user{row->id, row->documentNumber, row->documentType, row->nit};
        Console::line(QStringLiteral("✅ [AuthService] UserData creado: ") + user.id);
        co_return user;
    } catch (...) {
        _logger.error(QStringLiteral("❌ [AuthService] Error en getCurrentUser: ") +
                      ThrownValue::textForm(std::current_exception()));
    }
    co_return std::nullopt;
}

} // namespace movola

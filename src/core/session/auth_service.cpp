// Login: the bootstrap token, the platform's init request and the storing of the session.
#include "core/session/auth_service.h"

#include "core/backend/app_exception.h"
#include "core/backend/directory/oauth2_token_request.h"
#include "core/backend/directory/response_format_error.h"
#include "core/backend/error_text_rules.h"
#include "core/backend/thrown_value.h"
#include "core/config/config_service.h"
#include "core/platform/console.h"
#include "core/platform/json_text.h"
#include "core/scheduling/preferences_format_error.h"
#include "core/storage/call_stack.h"

#include <QStringList>

using namespace std::chrono_literals;

namespace movola {

namespace {

// Shown when the server answered with an error but no message could be taken from its body. Both
// login and _initKinettoWeb fall back to it.
const QString kGenericFailure = QStringLiteral(
    "Ocurrió un error inesperado. Por favor, intenta nuevamente. Si el problema persiste, contacta a soporte técnico.");

// An answer without a status code reads "null" in logs and messages.
QString statusText(const std::optional<int> &status) {
    return status ? QString::number(*status) : QStringLiteral("null");
}

// The message for a transport failure without an answer.
QString connectionMessage(HttpFailureKind kind) {
    switch (kind) {
    case HttpFailureKind::connectionTimeout:
        return QStringLiteral(
            "Tiempo de conexión agotado. Por favor, verifica tu conexión a internet e intenta nuevamente.");
    case HttpFailureKind::unknown:
        return QStringLiteral(
            "No se pudo conectar con el servidor. Por favor, verifica tu conexión e intenta nuevamente.");
    // Kinds without a text of their own, including ones added to the enum later, end here.
    default:
        return QStringLiteral("Error de conexión. Por favor, verifica tu conexión a internet e intenta nuevamente.");
    }
}

} // namespace

// The five collaborators are held by reference, so they must outlive the service and its running
// coroutines.
AuthService::AuthService(HttpClient &http, DatabaseService &database, AppLogger &logger, SecureStore &secureStore,
                         Clock &clock)
    : _http(http), _database(database), _logger(logger), _secureStore(secureStore), _clock(clock) {}

// Expects a local time, since a UTC one gives "0". UTC-5 is -18000 seconds and gives "-5";
// UTC+5:30 is 19800 seconds and gives "5"; UTC-3:30 is -12600 seconds and gives "-3".
QString AuthService::timezoneDiffHours(const QDateTime &localNow) {
    // Integer division truncates toward zero, as the platform expects.
    return QString::number(localNow.offsetFromUtc() / 3600);
}

// An exact, case-sensitive match: "C" becomes "CC", while "c", "CC" or an empty type come back
// unchanged.
QString AuthService::_normalizeDocumentType(const QString &type) {
    return type == QLatin1String("C") ? QStringLiteral("CC") : type;
}

// Returns at once when the database is already open. A failure to open it reaches the caller, so
// the login fails with it.
QCoro::Task<> AuthService::ensureDatabase() {
    if (!_database.isInitialized()) {
        _logger.warning(QStringLiteral("⚠️ [AuthService] Base de datos no inicializada, inicializando..."));
        auto opening = _database.initialize();
        co_await std::move(opening);
    }
}

// Wraps runLogin and decides what its failures look like to the caller. An HttpFailure from either
// request becomes an AppException with a text for the user; other exceptions pass through
// unchanged. The request is taken by value so that the coroutine owns it across its waits.
QCoro::Task<LoginResponse> AuthService::login(LoginRequest request) {
    std::optional<HttpFailure> transport;
    std::exception_ptr other;
    try {
        auto loggingIn = runLogin(std::move(request));
        co_return co_await std::move(loggingIn);
    } catch (const HttpFailure &failure) {
        transport = failure;
    } catch (...) {
        other = std::current_exception();
    }

    // Success has already returned inside the try, so here exactly one of the two is set, and
    // without a transport failure the other pointer is not null.
    if (!transport) {
        const QString text = ThrownValue::textForm(other);
        Console::line(QStringLiteral("🚨 ERROR EXACTO: ") + text);
        Console::line(QStringLiteral("🚨 STACK TRACE: ") + currentCallStack());
        _logger.error(QStringLiteral("❌ [AuthService] Error inesperado: ") + text);
        // Rethrows the original object, so an AppException from a later step, such as the check of
        // the stored tokens, keeps its type and message.
        std::rethrow_exception(other);
    }

    const auto &response = transport->response();
    _logger.error(QStringLiteral("❌ [AuthService] Error de red: ") + transport->message().value_or(QString()));
    Console::line(QStringLiteral("🔍 [AuthService] Tipo de error: ") + httpFailureKindName(transport->kind()));
    Console::line(QStringLiteral("🔍 [AuthService] Response: ") +
                  (response ? QStringLiteral("Sí") : QStringLiteral("No")));
    // Without an answer there is no status or body to read, so the kind of failure picks the text.
    // This has to come before the response is dereferenced below.
    if (!response)
        throw AppException(connectionMessage(transport->kind()));

    const QString status = statusText(response->statusCode);
    Console::line(QStringLiteral("🔍 [AuthService] Status code: ") + status);
    Console::line(QStringLiteral("🔍 [AuthService] Tipo de respuesta: ") + response->body.typeName());
    Console::line(QStringLiteral("🔍 [AuthService] Respuesta nula: ") +
                  (response->body.isAbsent() ? QStringLiteral("true") : QStringLiteral("false")));
    // The server's own message takes precedence over the generic one. A refused token request
    // comes through here as well as a refused init request, because both run inside runLogin.
    if (const auto message = extractServerErrorMessage(response->body)) {
        Console::line(QStringLiteral("📥 [AuthService] ✅ Mensaje de error del servidor capturado: \"") + *message +
                      QLatin1Char('"'));
        _logger.debug(QStringLiteral("📥 [AuthService] Mensaje de error del servidor: ") + *message);
        throw AppException(*message);
    }
    // The status goes to the log alone; the user's text does not mention it.
    _logger.warning(
        QStringLiteral("⚠️ [AuthService] Error %1 sin mensaje del servidor, usando mensaje genérico").arg(status));
    throw AppException(kGenericFailure);
}

// Runs the two requests first and stores afterwards, so a login refused by either one leaves the
// stored user and tokens as they were. The later steps depend on this order: the user id comes
// from the init answer, and the final check needs the new tokens in place.
QCoro::Task<LoginResponse> AuthService::runLogin(LoginRequest request) {
    _logger.info(QStringLiteral("🔐 [AuthService] Iniciando login para organizationId: ") + request.organizationId);
    _logger.debug(QStringLiteral("🔄 [AuthService] Iniciando paso 1: Obtener OAuth2 Token..."));
    auto bootstrapping = _getOAuth2Token();
    const OAuth2TokenResponse bootstrap = co_await std::move(bootstrapping);
    _logger.info(QStringLiteral("✅ [AuthService] OAuth2 token obtenido"));
    _logger.debug(QStringLiteral("🔍 [AuthService] Longitud del token: %1").arg(bootstrap.accessToken.size()));
    _logger.debug(QStringLiteral("🔍 [AuthService] Expira en: %1 segundos").arg(bootstrap.expiresIn));
    _logger.debug(QStringLiteral("🔍 [AuthService] Paso 1 completado exitosamente"));
    _logger.debug(QStringLiteral("🔄 [AuthService] Iniciando paso 2: Kinetto Web..."));
    _logger.debug(QStringLiteral("📤 [AuthService] Request data: organizationId=%1, documentType=%2, documentNumber=%3")
                      .arg(request.organizationId, request.documentType, request.documentNumber));

    // Step 2: the platform's init request with the bootstrap token.
    Console::line(QStringLiteral("🚨 ANTES DE LLAMAR _initKinettoWeb"));
    _logger.debug(QStringLiteral("🔍 [AuthService] request: ") + request.toString());
    // Declared outside the try because the storing steps below still need it.
    InitKinettoResponse init;
    try {
        auto initializing = _initKinettoWeb(bootstrap.accessToken, request);
        init = co_await std::move(initializing);
    } catch (...) {
        const QString text = ThrownValue::textForm(std::current_exception());
        Console::line(QStringLiteral("🚨 ERROR EN PASO 2: ") + text);
        _logger.error(QStringLiteral("❌ [AuthService] Error en paso 2: ") + text);
        _logger.error(QStringLiteral("❌ [AuthService] Stack trace: ") + currentCallStack());
        // A bare throw keeps the exception's type, which login needs to tell an HttpFailure from
        // the rest.
        throw;
    }
    Console::line(QStringLiteral("🚨 DESPUÉS DE LLAMAR _initKinettoWeb"));
    _logger.info(QStringLiteral("✅ [AuthService] Kinetto Web inicializado"));

    // Step 3: the bootstrap token and its expiry, the fallback expiry of the session.
    _logger.debug(QStringLiteral("🔄 [AuthService] Iniciando paso 3: Guardar token..."));
    auto savingBootstrap = _saveToken(bootstrap.accessToken, bootstrap.expiresIn);
    co_await std::move(savingBootstrap);
    _logger.debug(QStringLiteral("💾 [AuthService] Token guardado en Secure Storage"));

    // Step 4: who the user is, from the platform's id token.
    _logger.debug(QStringLiteral("🔄 [AuthService] Iniciando paso 4: Crear UserData..."));
    const QString userId = _extractUserIdFromIdToken(init.idToken);
    _logger.debug(QStringLiteral("✅ [AuthService] UserId extraído: ") + userId);
    // Keeps the document type as it was entered: for "C" this object says "C", while the database
    // row written below says "CC". The field order also differs from LoginRequest, which starts
    // with the organization.
    const UserData user{userId, request.documentNumber, request.documentType, request.organizationId};
    _logger.debug(QStringLiteral("✅ [AuthService] UserData creado: ") + user.toString());

    // Step 5: the user row (the document type normalised only here).
    _logger.debug(QStringLiteral("🔄 [AuthService] Iniciando paso 5: Guardar en BD local..."));
    auto opening = ensureDatabase();
    co_await std::move(opening);
    const QString storedType = _normalizeDocumentType(request.documentType);
    // Composed from the document number and a fixed domain, not read from the server's answer.
    const QString email = request.documentNumber + QLatin1Char('@') + QLatin1String(kMailDomain);
    // The document number and the normalised type are passed twice, in positions 2 and 3 and again
    // in 5 and 6. The arguments are strings throughout, so the compiler does not guard their
    // order.
    auto savingUser = _database.saveUser(userId, request.documentNumber, storedType, request.organizationId,
                                         request.documentNumber, storedType, email);
    co_await std::move(savingUser);
    _logger.debug(QStringLiteral("💾 [AuthService] Usuario guardado en base de datos local"));

    // The tokens are copied out of init and not moved, because saveTokens below still reads them
    // from there.
    LoginResponse response{
        init.accessToken,          init.refreshToken, init.idToken, userId, request.organizationId, user,
        init.departmentPreferences};

    // Steps 8 to 11: the platform's tokens replace the bootstrap token, and must be readable back.
    _logger.debug(QStringLiteral("🧹 [AuthService] Limpiando tokens antiguos antes de guardar nuevos..."));
    auto deleting = _database.deleteTokens();
    co_await std::move(deleting);
    _logger.debug(QStringLiteral("✅ [AuthService] Tokens antiguos eliminados"));
    // The order here is access, id, refresh, whereas the response above takes access, refresh, id.
    auto saving = _database.saveTokens(init.accessToken, init.idToken, init.refreshToken);
    co_await std::move(saving);
    // Must finish before success is logged and the response returned: its exception turns the
    // whole login into a failure.
    auto verifying = verifyStoredTokens();
    co_await std::move(verifying);

    _logger.info(QStringLiteral("✅ [AuthService] Tokens guardados en secure storage"));
    _logger.info(QStringLiteral("✅ [AuthService] Login completado exitosamente"));
    co_return response;
}

// Reads the access and id tokens twice, 100 ms apart, and lets the second reading decide. A token
// missing at first but present after the delay passes; one missing after the delay fails the
// login. The refresh token is not checked, and an empty token counts as present, since the test is
// for a value and not its content.
QCoro::Task<> AuthService::verifyStoredTokens() {
    const auto yesNo = [](const std::optional<QString> &token) {
        return token ? QStringLiteral("Sí") : QStringLiteral("No");
    };
    auto readingAccess = _database.getAccessToken();
    auto access = co_await std::move(readingAccess);
    auto readingId = _database.getIdToken();
    auto id = co_await std::move(readingId);
    _logger.debug(QStringLiteral("🔍 [AuthService] Access token presente: ") + yesNo(access));
    _logger.debug(QStringLiteral("🔍 [AuthService] ID token presente: ") + yesNo(id));
    auto delay = _clock.sleepFor(100ms);
    co_await std::move(delay);
    _logger.debug(QStringLiteral("⏳ [AuthService] Delay de persistencia completado"));
    // Overwrites the first readings, which have served the log and have no further use.
    auto rereadingAccess = _database.getAccessToken();
    access = co_await std::move(rereadingAccess);
    auto rereadingId = _database.getIdToken();
    id = co_await std::move(rereadingId);
    _logger.debug(QStringLiteral("🔍 [AuthService] Access token presente tras el delay: ") + yesNo(access));
    _logger.debug(QStringLiteral("🔍 [AuthService] ID token presente tras el delay: ") + yesNo(id));
    if (!access || !id) {
        _logger.error(QStringLiteral("❌ [AuthService] ERROR: Los tokens no están disponibles después del guardado"));
        throw AppException(QStringLiteral("Error al persistir tokens de autenticación"));
    }
}

// Gets the bootstrap token that authorizes the init request. Address and request come from the
// configuration, and the body is sent as a form, not as JSON.
QCoro::Task<OAuth2TokenResponse> AuthService::_getOAuth2Token() {
    _logger.debug(QStringLiteral("🔄 [AuthService] Obteniendo OAuth2 token..."));
    const OAuth2TokenRequest request = OAuth2TokenRequest::fromConfig();
    const QString url = ConfigService::oauth2Url();
    const HttpHeaders headers{{QStringLiteral("Content-Type"), QString::fromLatin1(OAuth2TokenRequest::kContentType)}};
    HttpResponse response;
    try {
        auto sending = _http.post(QUrl(url), HttpBody(QString::fromLatin1(request.toFormBody())), headers);
        response = co_await std::move(sending);
    } catch (const HttpFailure &failure) {
        const auto &failed = failure.response();
        _logger.error(QStringLiteral("❌ [AuthService] Error OAuth2: ") + failure.message().value_or(QString()));
        _logger.error(QStringLiteral("❌ [AuthService] OAuth2 Status code: ") +
                      statusText(failed ? failed->statusCode : std::nullopt));
        _logger.error(QStringLiteral("❌ [AuthService] OAuth2 response contenía payload de error"));
        // Logged here for the detail of this step, then passed on: login turns it into the user's
        // message.
        throw;
    }
    // The status is optional, and a missing one also differs from 200, so it is refused with
    // "null" in the text. Another success code such as 201 is refused too.
    if (response.statusCode != 200) {
        throw AppException(QStringLiteral("Error al obtener OAuth2 token: ") + statusText(response.statusCode));
    }
    Console::line(QStringLiteral("🚨 OAUTH2 RESPONSE DATA TYPE: ") + response.body.typeName());
    // Tested before the JSON check so that an empty answer gets its own message and is not
    // reported as a wrong format.
    if (response.body.isAbsent())
        throw AppException(QStringLiteral("Respuesta vacía del servidor"));
    if (!response.body.isJson()) {
        throw ResponseFormatError(QStringLiteral("Respuesta de token OAuth2 inválida: no es un objeto JSON"));
    }
    co_return OAuth2TokenResponse::fromJson(response.body.json());
}

// Sends the login data under the bootstrap token and returns the parsed session. Both parameters
// are taken by value, so they stay valid in the coroutine while the request is under way.
QCoro::Task<InitKinettoResponse> AuthService::_initKinettoWeb(QString accessToken, LoginRequest request) {
    _logger.debug(QStringLiteral("🔄 [AuthService] Inicializando Kinetto Web..."));
    const QString url = ConfigService::initKinettoUrl();
    const QString timezoneDiff = timezoneDiffHours(_clock.now());
    const nlohmann::ordered_json json = request.toJson();
    _logger.debug(QStringLiteral("📤 [AuthService] Request JSON: ") + JsonText::of(json));
    // Logs the length of the token and not the token itself; keep it that way when changing these
    // lines.
    _logger.debug(QStringLiteral("🔑 [AuthService] Longitud del token de bootstrap: %1").arg(accessToken.size()));
    _logger.debug(QStringLiteral("🌐 [AuthService] URL: ") + url);
    _logger.debug(QStringLiteral("🕐 [AuthService] Timezone offset: ") + timezoneDiff + QStringLiteral(" horas"));

    // The bearer here is the bootstrap token; the platform's own tokens arrive in the answer to
    // this request.
    const HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                              {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + accessToken},
                              {QLatin1String(kPlatformHeader), QLatin1String(kPlatformValue)},
                              {QLatin1String(kTimezoneHeader), timezoneDiff}};
    HttpResponse response;
    try {
        auto sending = _http.post(QUrl(url), HttpBody(json), headers);
        response = co_await std::move(sending);
    } catch (const HttpFailure &failure) {
        const auto &failed = failure.response();
        _logger.error(QStringLiteral("❌ [AuthService] Error detallado: ") + failure.message().value_or(QString()));
        _logger.error(QStringLiteral("❌ [AuthService] Status code: ") +
                      statusText(failed ? failed->statusCode : std::nullopt));
        _logger.error(QStringLiteral("❌ [AuthService] Error con payload de respuesta no logueado"));
        throw;
    }

    const HttpBody &body = response.body;
    _logger.debug(QStringLiteral("📥 [AuthService] Respuesta recibida"));
    _logger.debug(QStringLiteral("📥 [AuthService] Status: ") + statusText(response.statusCode));
    _logger.debug(QStringLiteral("📥 [AuthService] Tipo de respuesta: ") + body.typeName());
    if (!body.isAbsent())
        _logger.debug(QStringLiteral("📥 [AuthService] Payload presente"));

    // An answer of 200 is settled inside this block, either parsed or refused as empty, so the
    // code after it deals with other statuses alone.
    if (response.statusCode == 200) {
        if (body.isAbsent())
            throw AppException(QStringLiteral("Respuesta vacía del servidor"));
        co_return parseInitAnswer(body);
    }
    // Reached when the client returns an answer with another status instead of throwing. The
    // choice matches the one in login: the server's message if there is one, else the generic
    // text. As an AppException, it then passes through login unchanged.
    if (const auto message = extractServerErrorMessage(body)) {
        _logger.debug(QStringLiteral("📥 [AuthService] Mensaje de error del servidor: ") + *message);
        throw AppException(*message);
    }
    _logger.warning(QStringLiteral("⚠️ [AuthService] Error %1 sin mensaje del servidor, usando mensaje genérico")
                        .arg(statusText(response.statusCode)));
    throw AppException(kGenericFailure);
}

// Reads the preferences and then the rest of the answer. Whatever goes wrong on the way, the
// caller gets one AppException with a common prefix and the cause appended.
InitKinettoResponse AuthService::parseInitAnswer(const HttpBody &body) {
    // Stays empty until a step sets its own wording; the outer handler fills it in from the
    // exception if it is still empty.
    QString errorText;
    try {
        _logger.debug(QStringLiteral("🔍 [AuthService] Parsing data"));
        // Checked first because the lookup of the preferences below works on the members of an
        // object.
        if (!body.isMap()) {
            throw ResponseFormatError(QStringLiteral("La respuesta no es un objeto JSON: ") + body.typeName());
        }
        const nlohmann::ordered_json &answer = body.json();
        // Points into the JSON held by body and owns nothing, so it is valid as long as the
        // caller's response is. A pointer is used because it is assigned inside the inner try and
        // read after it.
        const nlohmann::ordered_json *preferences = nullptr;
        try {
            preferences = &DepartmentPreferences::preferencesObjectOf(answer);
        } catch (const PreferencesFormatError &missing) {
            // The two refusals of this step read as messages of their own.
            errorText = QStringLiteral("Exception: ") + missing.message();
            // Goes on to the outer handler, which keeps the text set above. An answer without
            // preferences thus ends as "Error al procesar respuesta del servidor: Exception:
            // Respuesta sin preferencias de departamento".
            throw;
        }
        QStringList keys;
        // key() needs an iterator over an object, which preferencesObjectOf has ensured by now.
        // The names are logged before the values are read, so they are on record even if the next
        // step refuses the object.
        for (auto it = preferences->begin(); it != preferences->end(); ++it)
            keys << QString::fromStdString(it.key());
        _logger.info(QStringLiteral("📥 [AuthService] preferences keys: ") + keys.join(QStringLiteral(", ")));
        // The current time fills in reminder dates the answer leaves out. An exception from here
        // misses the inner handler, so its text comes from ThrownValue.
        DepartmentPreferences read = DepartmentPreferences::fromLoginJson(*preferences, _clock.now());
        _logger.debug(
            QStringLiteral("🔍 [AuthService] DayPreferences creados: %1 elementos").arg(read.dayPreferences().size()));
        // The preferences are moved in, so the count has to be logged before this line.
        return InitKinettoResponse::fromJson(answer, std::move(read));
    } catch (...) {
        // Without this test, the wording set for missing or misshapen preferences would be
        // overwritten.
        if (errorText.isEmpty())
            errorText = ThrownValue::textForm(std::current_exception());
    }
    _logger.error(QStringLiteral("❌ [AuthService] Error al parsear respuesta: ") + errorText);
    _logger.error(QStringLiteral("❌ [AuthService] Stack trace: ") + currentCallStack());
    throw AppException(QStringLiteral("Error al procesar respuesta del servidor: ") + errorText);
}

} // namespace movola

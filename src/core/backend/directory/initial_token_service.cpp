/*
 * Obtains the client-credentials token and reduces failures to a few fixed messages for the user.
 * The exchange builds the form, posts it through the shared client and parses a 200 answer. When
 * that client fails without a response for certain kinds of failure, the same URL and form go out
 * again through a separate plain post. If this brings no token either, the first failure still
 * decides the message. Details such as status, kind and cause go to the log, because the caller
 * sees only the final text.
 */
#include "core/backend/directory/initial_token_service.h"

#include "core/backend/app_exception.h"
#include "core/backend/directory/oauth2_token_request.h"
#include "core/backend/directory/plain_form_post.h"
#include "core/backend/directory/response_format_error.h"
#include "core/backend/dns_error_handler.h"
#include "core/backend/thrown_value.h"
#include "core/config/config_service.h"
#include "core/platform/address_text.h"

#include <QStringDecoder>

namespace movola {

namespace {

const QString kOffline = QStringLiteral("Servicio fuera de línea, contacte a soporte.");
const QString kNoConnection = QStringLiteral("Error de conexión. Verifique su conexión a internet.");

QString orNull(const std::optional<QString> &text) {
    return text ? *text : QStringLiteral("null");
}

} // namespace

QCoro::Task<OAuth2TokenResponse> InitialTokenService::getInitialToken() {
    // The callable holds a bare this, so the service must stay alive until the returned task has
    // finished.
    auto exchanging = DNSErrorHandler::executeWithDNSErrorHandling([this] { return exchange(); });
    co_return co_await std::move(exchanging);
}

QCoro::Task<OAuth2TokenResponse> InitialTokenService::exchange() {
    // A configuration error here reaches the caller as it is.
    const OAuth2TokenRequest request = OAuth2TokenRequest::fromConfig();
    _logger.info(QStringLiteral("🔐 [InitialTokenService] Obteniendo token inicial OAuth2..."));

    // The form and the URL are declared outside the try block because the fallback further down
    // sends them again.
    const QByteArray form = request.toFormBody();
    QString url;
    std::optional<HttpFailure> transport;
    std::exception_ptr other;
    try {
        url = ConfigService::oauth2Url();
        _logger.debug(QStringLiteral("📤 [InitialTokenService] URL: ") + url);
        _logger.debug(QStringLiteral("📤 [InitialTokenService] Client ID: ") + request.clientId);
        _logger.debug(QStringLiteral("📤 [InitialTokenService] Scope: ") + request.scope);
        const HttpHeaders headers{
            {QStringLiteral("Content-Type"), QString::fromLatin1(OAuth2TokenRequest::kContentType)}};
        auto sending = _http.post(QUrl(url), HttpBody(QString::fromLatin1(form)), headers);
        const HttpResponse response = co_await std::move(sending);
        // A missing status becomes 0 and so fails the test against 200, but the message prints it
        // as "null" rather than 0.
        const int status = response.statusCode.value_or(0);
        if (status != 200 || response.body.isAbsent()) {
            // This text reaches only the log. The catch-all below stores the exception and the end
            // of the method throws kOffline in its place, so a 401 answer is logged with its
            // number while the user reads that the service is offline. The format errors below go
            // the same way.
            throw AppException(QStringLiteral("Error al obtener token inicial: ") +
                               (response.statusCode ? QString::number(status) : QStringLiteral("null")));
        }
        if (!response.body.isJson()) {
            throw ResponseFormatError(QStringLiteral("Respuesta de token OAuth2 inválida: no es JSON"));
        }
        const OAuth2TokenResponse token = OAuth2TokenResponse::fromJson(response.body.json());
        _logger.info(QStringLiteral("✅ [InitialTokenService] Token inicial obtenido exitosamente"));
        _logger.debug(QStringLiteral("🔍 [InitialTokenService] Token expira en: %1 segundos").arg(token.expiresIn));
        co_return token;
    } catch (const HttpFailure &failure) {
        // The failure is copied out because C++ does not allow co_await inside a handler, and the
        // fallback has to be awaited.
        transport = failure;
    } catch (...) {
        other = std::current_exception();
    }

    if (transport) {
        const HttpFailure &failure = *transport;
        const auto &response = failure.response();
        _logger.error(QStringLiteral("❌ [InitialTokenService] Error de red: ") +
                      failure.message().value_or(QStringLiteral("Sin mensaje")));
        _logger.error(QStringLiteral("❌ [InitialTokenService] Tipo de error: ") + httpFailureKindName(failure.kind()));
        _logger.error(QStringLiteral("❌ [InitialTokenService] Método: ") +
                      QString::fromLatin1(failure.request().method));
        _logger.error(QStringLiteral("❌ [InitialTokenService] URI: ") +
                      AddressText::withoutQuery(failure.request().uri));
        _logger.error(QStringLiteral("❌ [InitialTokenService] Error interno: ") + orNull(failure.error()));
        _logger.error(QStringLiteral("❌ [InitialTokenService] Tipo error interno: ") +
                      (failure.error() ? QStringLiteral("QNetworkReply::NetworkError") : QStringLiteral("Null")));
        _logger.error(
            QStringLiteral("❌ [InitialTokenService] Código de estado: ") +
            (response && response->statusCode ? QString::number(*response->statusCode) : QStringLiteral("null")));
        _logger.error(QStringLiteral("❌ [InitialTokenService] Response data: ") +
                      (response && !response->body.isAbsent() ? response->body.toString() : QStringLiteral("null")));

        const HttpFailureKind kind = failure.kind();
        // The second attempt is made only if no response arrived and the kind is one of these
        // three. A server that answered, even with an error, is not asked again, and neither is
        // one whose connection timed out.
        if (!response && (kind == HttpFailureKind::connectionError || kind == HttpFailureKind::unknown ||
                          kind == HttpFailureKind::badCertificate)) {
            _logger.warning(
                QStringLiteral("⚠️ [InitialTokenService] Intentando fallback de token con HttpClient nativo..."));
            auto fallback = _fallbackToken(url, form);
            // An empty result is not an error here: the fallback has logged its own trouble, and
            // control goes on to the messages for the first failure.
            if (auto token = co_await std::move(fallback)) {
                _logger.info(QStringLiteral("✅ [InitialTokenService] Token obtenido por fallback HttpClient"));
                co_return *token;
            }
        }
        // Tested by kind alone, whether or not a response is present. Kinds that match neither
        // this test nor the next, among them unknown and badCertificate, end in kOffline.
        if (kind == HttpFailureKind::connectionTimeout) {
            throw AppException(
                QStringLiteral("Tiempo de conexión agotado. Servicio fuera de línea, contacte a soporte."));
        }
        if (kind == HttpFailureKind::connectionError) {
            // Name resolution, the socket, the TLS handshake, a reset or a time-out: told by the
            // failure's cause, since the network layer's wording never names them the same way.
            if (isNetworkPathCause(failure.cause())) {
                throw AppException(
                    QStringLiteral("Error de red al conectar con OAuth2. Verifique DNS/proxy/certificados."));
            }
            throw AppException(kNoConnection);
        }
        throw AppException(kOffline);
    }

    const QString text = ThrownValue::textForm(other);
    _logger.error(QStringLiteral("❌ [InitialTokenService] Error inesperado: ") + text);
    // Both the match and the default replace the stored exception, so unlike the transport branch
    // nothing of its type or text is left for the caller.
    if (text.contains(QLatin1String("Failed host lookup")) || text.contains(QLatin1String("socket_patch"))) {
        throw AppException(kNoConnection);
    }
    throw AppException(kOffline);
}

// Returns a token or nothing and lets no exception from its body out, so that a failing second
// attempt cannot hide the first failure. The parameters are taken by value, which keeps them alive
// in the coroutine while it is suspended.
QCoro::Task<std::optional<OAuth2TokenResponse>> InitialTokenService::_fallbackToken(QString url, QByteArray formBody) {
    try {
        PlainFormPost post(_clock, _fallbackTimeout, _fallbackTimeout);
        auto sending = post.post(QUrl(url), formBody);
        const PlainFormPost::Result result = co_await std::move(sending);
        // Stateless makes a sequence cut off at the end of the body count as an error instead of
        // being held back for a later call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() returns a lazy object, and the conversion to QString is what runs it. With auto
        // here, hasError() would be asked before anything had been decoded.
        const QString body = utf8.decode(result.body);
        if (utf8.hasError())
            throw ResponseFormatError(QStringLiteral("Respuesta con UTF-8 inválido"));
        _logger.warning(
            QStringLiteral("⚠️ [InitialTokenService] Fallback raw HttpClient status: %1").arg(result.status));
        _logger.warning(
            QStringLiteral("⚠️ [InitialTokenService] Fallback raw HttpClient body length: %1").arg(body.size()));
        if (result.status != 200)
            co_return std::nullopt;
        // With exceptions switched off, the parser reports bad input as a discarded value, which
        // the next check turns into the format error that gets logged.
        const auto json = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
        if (json.is_discarded())
            throw ResponseFormatError(QStringLiteral("Respuesta que no es JSON"));
        // Valid JSON of another shape, such as a list, ends quietly without a token. An object
        // that lacks a required member throws in fromJson and is logged below.
        if (!json.is_object())
            co_return std::nullopt;
        co_return OAuth2TokenResponse::fromJson(json);
    } catch (...) {
        _logger.error(QStringLiteral("❌ [InitialTokenService] Fallback raw HttpClient error: ") +
                      ThrownValue::textForm(std::current_exception()));
    }
    co_return std::nullopt;
}

} // namespace movola

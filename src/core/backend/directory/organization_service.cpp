/*
 * Looks up the organisations of a person by document type and number, using a bearer token. The
 * public call passes the work to the DNS error handler, and the work builds the URL, sends the
 * request and reads a 200 answer into a list. Whatever goes wrong is stored by the outer handlers
 * and sorted after them. Transport failures are given a message from the server's text, the kind
 * of failure or the status; other exceptions keep their type unless their text matches one of two
 * phrases.
 */
#include "core/backend/directory/organization_service.h"

#include "core/backend/app_exception.h"
#include "core/backend/dns_error_handler.h"
#include "core/backend/error_text_rules.h"
#include "core/backend/thrown_value.h"
#include "core/config/config_service.h"
#include "core/config/form_encoding.h"
#include "core/observability/observability_log_context.h"
#include "core/platform/console.h"
#include "core/platform/json_text.h"

namespace movola {

QUrl OrganizationService::organizationsUrl(const QString &base, const QString &documentType,
                                           const QString &documentNumber) {
    QUrl url(base);
    // A query already in the base address is kept. With a base ending in "?v=1", type "CC" and
    // number "123", the result ends in "?v=1&documentType=CC&documentNumber=123".
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    if (!query.isEmpty())
        query += '&';
    query += "documentType=" + FormEncoding::encodeComponent(documentType);
    query += "&documentNumber=" + FormEncoding::encodeComponent(documentNumber);
    // The query is encoded already, so it is set in strict mode, which does not try to correct the
    // text as the tolerant mode does.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QCoro::Task<QList<Organization>> OrganizationService::getOrganizations(QString accessToken, QString documentNumber,
                                                                       QString documentType) {
    // The strings are copied into the callable and again into fetch, whose coroutine needs its own
    // copies across the suspension. The service itself is held only by pointer and must outlive
    // the task.
    auto fetching = DNSErrorHandler::executeWithDNSErrorHandling(
        [this, accessToken, documentNumber, documentType] { return fetch(accessToken, documentNumber, documentType); });
    co_return co_await std::move(fetching);
}

QCoro::Task<QList<Organization>> OrganizationService::fetch(QString accessToken, QString documentNumber,
                                                            QString documentType) {
    std::optional<HttpFailure> transport;
    std::exception_ptr other;
    try {
        _logger.info(QStringLiteral("🏢 [OrganizationService] Obteniendo organizaciones para ") + documentType +
                     QStringLiteral(": ") + ObservabilityLogContext::maskedDocumentNumber(documentNumber));
        // A configuration error from here falls into the catch-all below, is logged and then
        // normally passed on unchanged.
        const QUrl url = organizationsUrl(ConfigService::organizationsUrl(), documentType, documentNumber);
        _logger.debug(QStringLiteral("📤 [OrganizationService] URL: ") + url.toString(QUrl::FullyEncoded));
        const HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                                  {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + accessToken}};
        auto sending = _http.get(url, headers);
        const HttpResponse response = co_await std::move(sending);
        const HttpBody &body = response.body;
        const QString status = response.statusCode ? QString::number(*response.statusCode) : QStringLiteral("null");
        _logger.debug(QStringLiteral("📥 [OrganizationService] Response body: ") + body.toString());
        _logger.debug(QStringLiteral("📥 [OrganizationService] Status code: ") + status);
        _logger.debug(QStringLiteral("📥 [OrganizationService] Body type: ") + body.typeName());

        // An empty status also fails this comparison and is reported as "null".
        if (response.statusCode == 200) {
            if (body.isAbsent())
                throw AppException(QStringLiteral("Respuesta vacía del servidor"));
            if (body.isList()) {
                QList<Organization> organizations;
                // The list is all or nothing: if the third of five elements is invalid, the two
                // already read are discarded. The data is logged here because the outer handler
                // knows only the exception.
                try {
                    for (const auto &element : body.json()) {
                        organizations.append(Organization::fromJson(element));
                        _logger.debug(QStringLiteral("🏢 [OrganizationService] Organización: ") + JsonText::of(element));
                    }
                } catch (...) {
                    _logger.error(QStringLiteral("❌ [OrganizationService] Error al procesar organizaciones: ") +
                                  ThrownValue::textForm(std::current_exception()));
                    _logger.error(QStringLiteral("❌ [OrganizationService] Datos recibidos: ") + body.toString());
                    throw;
                }
                _logger.info(
                    QStringLiteral("✅ [OrganizationService] Organizaciones obtenidas: %1").arg(organizations.size()));
                co_return organizations;
            }
            if (body.isMap()) {
                // An object in place of the list is a failure even with status 200. Its message,
                // if it has one, says more than the generic format text.
                if (const auto message = extractServerErrorMessage(body))
                    throw AppException(*message);
            }
            // Also reached by an object without a message, and by text or single JSON values.
            throw AppException(QStringLiteral("Formato de respuesta inesperado: ") + body.typeName());
        }

        Console::line(QStringLiteral("🔍 [OrganizationService] Status code no es 200: ") + status);
        Console::line(QStringLiteral("🔍 [OrganizationService] Tipo de body: ") + body.typeName());
        Console::line(QStringLiteral("🔍 [OrganizationService] Body: ") + body.toString());
        if (const auto message = extractServerErrorMessage(body)) {
            Console::line(QStringLiteral("📥 [OrganizationService] ✅ Mensaje de error del servidor capturado: \"") +
                          *message + QLatin1Char('"'));
            // This does not leave the method directly: the catch-all stores it, and it is logged
            // as an unexpected error before being rethrown with its message intact.
            throw AppException(*message);
        }
        throw AppException(QStringLiteral("Error al obtener organizaciones: ") + status);
    } catch (const HttpFailure &failure) {
        // The handlers only record, so the sorting below sees either a transport failure or
        // another exception. One of the two is set whenever control gets past the try block.
        transport = failure;
    } catch (...) {
        other = std::current_exception();
    }

    if (transport) {
        const auto &response = transport->response();
        const QString status =
            response && response->statusCode ? QString::number(*response->statusCode) : QStringLiteral("null");
        _logger.error(QStringLiteral("❌ [OrganizationService] Error de red: ") +
                      transport->message().value_or(QStringLiteral("Sin mensaje")));
        _logger.error(QStringLiteral("❌ [OrganizationService] Tipo de error: ") +
                      httpFailureKindName(transport->kind()));
        _logger.error(QStringLiteral("❌ [OrganizationService] Código de estado: ") + status);
        if (!response) {
            // No response means no server text, so the kind alone selects the message. Every case
            // throws, so none falls through to the next.
            switch (transport->kind()) {
            case HttpFailureKind::connectionTimeout:
                throw AppException(QStringLiteral("Tiempo de conexión agotado. Por favor, verifica tu conexión a "
                                                  "internet e intenta nuevamente."));
            case HttpFailureKind::unknown:
                throw AppException(QStringLiteral("No se pudo conectar con el servidor. Por favor, verifica tu "
                                                  "conexión e intenta nuevamente."));
            default:
                throw AppException(QStringLiteral(
                    "Error de conexión. Por favor, verifica tu conexión a internet e intenta nuevamente."));
            }
        }
        // When a response did arrive, the server's own words win over the status text. Without
        // them, a 503 gives "Error 503: No se pudieron obtener las organizaciones".
        if (const auto message = extractServerErrorMessage(response->body))
            throw AppException(*message);
        throw AppException(QStringLiteral("Error %1: No se pudieron obtener las organizaciones").arg(status));
    }

    const QString text = ThrownValue::textForm(other);
    _logger.error(QStringLiteral("❌ [OrganizationService] Error inesperado: ") + text);
    // The match is made on text, so it applies to any type of exception, and the original is then
    // replaced by the connection message.
    if (text.contains(QLatin1String("Failed host lookup")) || text.contains(QLatin1String("socket_patch"))) {
        throw AppException(QStringLiteral("Error de conexión. Verifique su conexión a internet."));
    }
    // The pointer cannot be null here, which rethrow_exception requires: without a transport
    // failure, the catch-all must have set it.
    std::rethrow_exception(other);
}

} // namespace movola

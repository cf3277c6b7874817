/*
 * Fetches the document types over HTTP and turns every outcome into a list or an exception. The
 * public call runs the real work through the DNS error handler. That work sends the request, reads
 * a 200 answer element by element and treats any other status as a refusal. The outer handlers
 * only store what was thrown, and the sorting comes after them: a transport failure becomes an
 * AppException chosen by its response and kind, while anything else is logged and, apart from two
 * text matches, rethrown unchanged.
 */
#include "core/backend/directory/document_type_service.h"

#include "core/backend/app_exception.h"
#include "core/backend/dns_error_handler.h"
#include "core/backend/error_text_rules.h"
#include "core/backend/thrown_value.h"
#include "core/config/config_service.h"
#include "core/platform/json_text.h"

namespace movola {

namespace {

// The message of a refused request (status below 500): "message", else "error", else
// "errorMessage" of a JSON object, or the whole text of a text body.
std::optional<QString> refusalMessage(const HttpBody &body) {
    if (body.isMap())
        return extractServerErrorMessage(body);
    // A text body of blanks only counts as no message, and so does a JSON body that is not an
    // object, such as a list. The caller then falls back to a message with the status.
    if (body.isText()) {
        const QString text = body.text().trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<QList<DocumentType>> DocumentTypeService::getDocumentTypes(QString xApiKey) {
    // The handler receives a callable rather than a started task, so it decides when fetch runs.
    // The callable holds a bare this, so the service must outlive the returned task.
    auto fetching = DNSErrorHandler::executeWithDNSErrorHandling([this, xApiKey] { return fetch(xApiKey); });
    co_return co_await std::move(fetching);
}

QCoro::Task<QList<DocumentType>> DocumentTypeService::fetch(QString xApiKey) {
    // The try block leaves only by co_return or by throwing, so below it exactly one of these two
    // is set.
    std::optional<HttpFailure> transport;
    std::exception_ptr other;
    try {
        const QString url = ConfigService::documentTypesUrl();
        HttpHeaders headers;
        if (xApiKey.isEmpty()) {
            _logger.warning(QStringLiteral("⚠️ [DocumentTypeService] API key no proporcionado"));
        } else {
            headers.append({QStringLiteral("x-api-key"), xApiKey});
        }
        _logger.info(QStringLiteral("📤 [DocumentTypeService] Obteniendo tipos de documentos desde: ") + url);
        auto sending = _http.get(QUrl(url), headers);
        const HttpResponse response = co_await std::move(sending);
        const HttpBody &body = response.body;

        // The status is optional, and an empty one compares unequal to 200, so it takes the
        // refusal path and is printed as "null".
        if (response.statusCode == 200) {
            if (body.isAbsent())
                throw AppException(QStringLiteral("Respuesta vacía del servidor"));
            if (body.isList()) {
                QList<DocumentType> types;
                // One bad element rejects the whole list; the types read so far are dropped. This
                // inner handler exists to log the received data, and the rethrown error then
                // passes through the outer catch as well.
                try {
                    for (const auto &element : body.json())
                        types.append(DocumentType::fromJson(element));
                } catch (...) {
                    _logger.error(QStringLiteral("❌ [DocumentTypeService] Error al procesar tipos de documentos: ") +
                                  ThrownValue::textForm(std::current_exception()));
                    _logger.error(QStringLiteral("❌ [DocumentTypeService] Datos recibidos: ") + body.toString());
                    throw;
                }
                _logger.info(
                    QStringLiteral("✅ [DocumentTypeService] Tipos de documentos obtenidos: %1").arg(types.size()));
                co_return types;
            }
            if (body.isMap()) {
                // An object with status 200 is still a failure, since a list is expected. Its own
                // message is preferred to the generic format message.
                if (const auto message = extractServerErrorMessage(body))
                    throw AppException(*message);
            }
            throw AppException(QStringLiteral("Formato de respuesta inesperado: ") + body.typeName());
        }
        if (const auto message = refusalMessage(body))
            throw AppException(*message);
        throw AppException(QStringLiteral("Error al obtener tipos de documentos: ") +
                           (response.statusCode ? QString::number(*response.statusCode) : QStringLiteral("null")));
    } catch (const HttpFailure &failure) {
        transport = failure;
    } catch (...) {
        other = std::current_exception();
    }

    if (transport) {
        const auto &response = transport->response();
        _logger.error(QStringLiteral("❌ [DocumentTypeService] Error de red: ") +
                      transport->message().value_or(QStringLiteral("Sin mensaje")));
        _logger.error(QStringLiteral("❌ [DocumentTypeService] Tipo de error: ") +
                      httpFailureKindName(transport->kind()));
        const QString status =
            response && response->statusCode ? QString::number(*response->statusCode) : QStringLiteral("null");
        _logger.error(QStringLiteral("❌ [DocumentTypeService] Código de estado: ") + status);
        // Without a response there is no server text to show, so the kind of failure picks the
        // message. Only a connection timeout has its own; the other kinds share one.
        if (!response) {
            if (transport->kind() == HttpFailureKind::connectionTimeout) {
                throw AppException(QStringLiteral("Tiempo de conexión agotado. Por favor, verifica tu conexión a "
                                                  "internet e intenta nuevamente."));
            }
            throw AppException(
                QStringLiteral("Error de conexión. Por favor, verifica tu conexión a internet e intenta nuevamente."));
        }
        if (const auto message = extractServerErrorMessage(response->body))
            throw AppException(*message);
        // For example, a failure with status 503 and no server message reads "Error 503: No se
        // pudieron obtener los tipos de documentos".
        throw AppException(QStringLiteral("Error %1: No se pudieron obtener los tipos de documentos").arg(status));
    }

    const QString text = ThrownValue::textForm(other);
    _logger.error(QStringLiteral("❌ [DocumentTypeService] Error inesperado: ") + text);
    if (text.contains(QLatin1String("Failed host lookup")) || text.contains(QLatin1String("socket_patch"))) {
        throw AppException(QStringLiteral("Error de conexión. Verifique su conexión a internet."));
    }
    // Keeps the original type, so an AppException or format error thrown in the try block reaches
    // the caller as it was.
    std::rethrow_exception(other);
}

} // namespace movola

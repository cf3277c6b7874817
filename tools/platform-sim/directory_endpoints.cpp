/*
 * Serves two read-only lookups, each behind its own credential: an API key for the document types
 * and a client token for a person's organizations. Both check the method first, then the
 * credential, and only then let an active scenario force a failure, so a test of a forced failure
 * must still send good credentials. What was found out about the request is attached to the reply
 * as checks, whatever the outcome after the method test.
 */
#include "directory_endpoints.h"

namespace movola::platformsim {

namespace {

const QString unknownPerson = QStringLiteral("Los datos ingresados no corresponden a un usuario registrado.");

} // namespace

DirectoryEndpoints::DirectoryEndpoints(const SimSettings &settings, const ScenarioState &scenarios,
                                       const TokenIssuer &issuer, const PeopleDirectory &people)
    : _settings(settings), _scenarios(scenarios), _issuer(issuer), _people(people) {}

// The first active scenario in this order wins if several are on. The variants give one status
// with different body forms: JSON, plain text with blanks around it, or no body at all.
std::optional<HttpReply> DirectoryEndpoints::scenarioFailure() const {
    if (_scenarios.isActive(QStringLiteral("directories-404-json")))
        return HttpReply::message(404, QStringLiteral("Recurso no encontrado"));
    if (_scenarios.isActive(QStringLiteral("directories-404-text")))
        return HttpReply::text(404, "  Recurso no encontrado  \n");
    if (_scenarios.isActive(QStringLiteral("directories-404-empty")))
        return HttpReply::empty(404);
    if (_scenarios.isActive(QStringLiteral("directories-400-json")))
        return HttpReply::json(400, {{"errorMessage", "Solicitud inválida para el directorio"}});
    if (_scenarios.isActive(QStringLiteral("directories-400-text")))
        return HttpReply::text(400, "  Solicitud inválida  \n");
    return std::nullopt;
}

HttpReply DirectoryEndpoints::documentTypes(const SimRequest &request) const {
    if (request.method != QLatin1String("GET"))
        return HttpReply::message(405, QStringLiteral("Método no permitido"));

    const QByteArray key = request.header("x-api-key");
    // Worked out apart from the reply, so the record still says "valid" when a scenario forces a
    // failure on a good key.
    const char *verdict = key.isEmpty() ? "missing" : (key == _settings.apiKey.toUtf8() ? "valid" : "invalid");
    HttpReply reply;
    if (key.isEmpty())
        reply = HttpReply::message(401, QStringLiteral("Falta el encabezado x-api-key"));
    else if (key != _settings.apiKey.toUtf8())
        reply = HttpReply::message(403, QStringLiteral("API key inválida"));
    else if (auto failure = scenarioFailure())
        reply = std::move(*failure);
    else
        reply = HttpReply::json(200, _people.documentTypesJson());
    // Set last, because the branches above replace the whole reply and would discard checks stored
    // earlier.
    reply.checks["apiKey"] = verdict;
    return reply;
}

HttpReply DirectoryEndpoints::organizations(const SimRequest &request, qint64 nowSeconds) const {
    if (request.method != QLatin1String("GET"))
        return HttpReply::message(405, QStringLiteral("Método no permitido"));

    const auto bearer = _issuer.checkBearer(request.header("Authorization"), "client", nowSeconds);
    // These flags tell an absent parameter from an empty one: both get a 400, but the first is
    // recorded as null and the second as "".
    bool hasType = false;
    bool hasNumber = false;
    const QString documentType = request.queryValue(QStringLiteral("documentType"), &hasType);
    const QString documentNumber = request.queryValue(QStringLiteral("documentNumber"), &hasNumber);

    // The order of the branches fixes which error wins: token, then parameters, then forced
    // failure, then the forced empty list, then the person lookup.
    HttpReply reply;
    if (bearer == TokenIssuer::BearerCheck::Missing)
        reply = HttpReply::message(401, QStringLiteral("Falta el token de acceso"));
    else if (bearer != TokenIssuer::BearerCheck::Valid)
        reply = HttpReply::message(401, QStringLiteral("Token inválido o expirado"));
    else if (documentType.trimmed().isEmpty() || documentNumber.trimmed().isEmpty())
        reply =
            HttpReply::message(400, QStringLiteral("Los parámetros documentType y documentNumber son obligatorios"));
    else if (auto failure = scenarioFailure())
        reply = std::move(*failure);
    else if (_scenarios.isActive(QStringLiteral("organizations-empty")))
        reply = HttpReply::json(200, nlohmann::ordered_json::array());
    else if (const auto *person = _people.find(documentType, documentNumber)) {
        // A known person without organizations gets 200 with [], the same body as the
        // organizations-empty scenario; an unknown person gets 404.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto &organization : person->organizations)
            list.push_back(PeopleDirectory::organizationJson(organization));
        reply = HttpReply::json(200, list);
    } else {
        reply = HttpReply::message(404, unknownPerson);
    }
    reply.checks["bearer"] = TokenIssuer::describe(bearer);
    reply.checks["documentType"] = hasType ? nlohmann::ordered_json(documentType.toStdString()) : nullptr;
    reply.checks["documentNumber"] = hasNumber ? nlohmann::ordered_json(documentNumber.toStdString()) : nullptr;
    return reply;
}

} // namespace movola::platformsim

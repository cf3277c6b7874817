/*
 * Opens a break session: it checks the request, finds the person and organization, issues the user
 * tokens and adds the break preferences. The steps run from the outside in, from method, token,
 * headers and body to forced scenarios and finally the directory, and the first failure ends the
 * request. Handle wraps answer so that the findings gathered up to that point go with every reply.
 * The time is passed in by the caller, and the token check, the new tokens and the preferences all
 * use that same moment.
 */
#include "init_endpoint.h"

#include <QRegularExpression>

namespace movola::platformsim {

namespace {

const QString unknownPerson = QStringLiteral("Los datos ingresados no corresponden a un usuario registrado.");
const QString noBreaks = QStringLiteral("El usuario no tiene pausas activas asignadas.");

} // namespace

InitEndpoint::InitEndpoint(const SimSettings &settings, const ScenarioState &scenarios, const TokenIssuer &issuer,
                           const PeopleDirectory &people)
    : _settings(settings), _scenarios(scenarios), _issuer(issuer), _people(people), _preferences(settings) {}

HttpReply InitEndpoint::handle(const SimRequest &request, const QDateTime &now) const {
    // Filled by reference while answer runs, so its early returns need not copy the findings
    // themselves. It starts as null and becomes an object with the first entry; a 405 leaves it
    // null.
    nlohmann::ordered_json checks;
    HttpReply reply = answer(request, now, checks);
    reply.checks = std::move(checks);
    return reply;
}

HttpReply InitEndpoint::answer(const SimRequest &request, const QDateTime &now, nlohmann::ordered_json &checks) const {
    if (request.method != QLatin1String("POST"))
        return HttpReply::message(405, QStringLiteral("Método no permitido"));

    const qint64 nowSeconds = now.toSecsSinceEpoch();
    const auto bearer = _issuer.checkBearer(request.header("Authorization"), "client", nowSeconds);
    checks["bearer"] = TokenIssuer::describe(bearer);
    const QByteArray platform = request.header("x-norvane-platform");
    const QByteArray timezoneDiff = request.header("x-norvane-timezone-diff");
    // Recorded before any verdict, so that a request refused for its token still shows which
    // headers it carried; null means the header was absent.
    checks["platform"] =
        request.hasHeader("x-norvane-platform") ? nlohmann::ordered_json(platform.toStdString()) : nullptr;
    checks["timezoneDiff"] =
        request.hasHeader("x-norvane-timezone-diff") ? nlohmann::ordered_json(timezoneDiff.toStdString()) : nullptr;

    if (bearer == TokenIssuer::BearerCheck::Missing)
        return HttpReply::message(401, QStringLiteral("Falta el token de acceso"));
    if (bearer != TokenIssuer::BearerCheck::Valid)
        return HttpReply::message(401, QStringLiteral("Token inválido o expirado"));
    if (platform != "windows-kinetto-web")
        return HttpReply::message(400, QStringLiteral("Plataforma no soportada"));
    // One or two digits with an optional minus: "-5" and "12" pass, while "+3", "5.5" and an
    // absent header, read as empty, get the 400. Static, so the pattern is built once.
    static const QRegularExpression wholeHours(QStringLiteral("^-?\\d{1,2}$"));
    if (!wholeHours.match(QString::fromLatin1(timezoneDiff)).hasMatch())
        return HttpReply::message(400, QStringLiteral("Encabezado x-norvane-timezone-diff inválido"));
    if (!request.contentTypeIs("application/json"))
        return HttpReply::message(415, QStringLiteral("El cuerpo debe ser JSON"));

    const auto body = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
    // Gives no value for a missing or non-text member. Malformed JSON parses to a discarded value
    // that is not an object, so all three lookups come back empty and share the 400 below. An
    // empty text does pass this test.
    const auto textMember = [&body](const char *name) -> std::optional<QString> {
        if (!body.is_object() || !body.contains(name) || !body[name].is_string())
            return std::nullopt;
        return QString::fromStdString(body[name].get<std::string>());
    };
    const auto organizationId = textMember("organizationId");
    const auto documentType = textMember("documentType");
    const auto documentNumber = textMember("documentNumber");
    if (!organizationId || !documentType || !documentNumber)
        return HttpReply::message(
            400, QStringLiteral("La solicitud debe tener organizationId, documentType y documentNumber como texto"));

    // Forced failures come after the request checks but before the lookup: the request must be
    // well formed, yet the person need not exist.
    if (_scenarios.isActive(QStringLiteral("init-500-error")))
        return HttpReply::json(500, {{"error", "Error interno al inicializar la sesión de pausas"}});
    if (_scenarios.isActive(QStringLiteral("init-500-empty")))
        return HttpReply::empty(500);
    if (_scenarios.isActive(QStringLiteral("login-unknown-user")))
        return HttpReply::message(404, unknownPerson);
    if (_scenarios.isActive(QStringLiteral("login-no-breaks")))
        return HttpReply::message(403, noBreaks);

    const auto *person = _people.find(*documentType, *documentNumber);
    // An unknown person and a person without the given organization both end as null and get the
    // same 404. A non-null organization therefore also proves that person is non-null for the
    // lines below.
    const auto *organization = person ? _people.organizationOf(*person, *organizationId) : nullptr;
    if (!organization)
        return HttpReply::message(404, unknownPerson);
    if (!person->hasBreaks)
        return HttpReply::message(403, noBreaks);
    // Recorded only once the person is accepted, so failed requests carry no userId.
    checks["userId"] = person->userId.toStdString();

    const auto tokens = _issuer.issueUserTokens(*person, *organization, _settings.clientId,
                                                _settings.sessionLifetimeSeconds, nowSeconds);
    nlohmann::ordered_json answer;
    answer["accessToken"] = tokens.accessToken.toStdString();
    answer["refreshToken"] = tokens.refreshToken.toStdString();
    answer["idToken"] = tokens.idToken.toStdString();
    // Built once for whichever branch places it, so init-interval-string can be combined with the
    // scenarios that move the preferences.
    const auto preferences = _preferences.build(now, _scenarios.isActive(QStringLiteral("init-interval-string")));
    // With several of these scenarios active the first branch wins. They cover preferences left
    // out, sent only under departmentPreferences, or sent there beside an explicit null; by
    // default they go under preferences.
    if (_scenarios.isActive(QStringLiteral("init-no-preferences"))) {
        // A session without a department: nothing to schedule.
    } else if (_scenarios.isActive(QStringLiteral("init-department-preferences"))) {
        answer["departmentPreferences"] = preferences;
    } else if (_scenarios.isActive(QStringLiteral("init-preferences-null"))) {
        answer["preferences"] = nullptr;
        answer["departmentPreferences"] = preferences;
    } else {
        answer["preferences"] = preferences;
    }
    HttpReply reply = HttpReply::json(200, answer);
    // The body carries fresh tokens, so it must not be stored by caches.
    reply.addHeader("Cache-Control", "no-store");
    return reply;
}

} // namespace movola::platformsim

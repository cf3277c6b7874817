/*
 * Builds the HTTP requests that the tests send to the simulator process and returns the raw
 * replies. Addresses come from the process's env() and are cut down to their path before get() or
 * post() is called. A token from clientToken() is handed to organizations() and login() by the
 * caller; nothing is cached here, so each clientToken() call makes a new request. Empty
 * credentials leave their header out, which lets a test send an unauthenticated request.
 */
#include "platform_sim_client.h"

#include <QJsonObject>
#include <QUrlQuery>

namespace movola::test {

namespace {

QString pathOf(const QString &address) {
    return QUrl(address).path();
}

} // namespace

PlatformSimClient::Reply PlatformSimClient::requestToken(const QString &clientId, const QString &clientSecret,
                                                         const QString &scope, const QString &grantType) {
    // Form encoding writes a space as "+". A literal plus is already "%2B" by the time of the
    // replacement, so the two stay distinct.
    const auto field = [](const QString &value) { return QUrl::toPercentEncoding(value).replace("%20", "+"); };
    const QByteArray form = "grant_type=" + field(grantType) + "&client_id=" + field(clientId) +
                            "&client_secret=" + field(clientSecret) + "&scope=" + field(scope);
    return _sim.post(pathOf(_sim.env(QStringLiteral("OAUTH2_URL"))), form, "application/x-www-form-urlencoded",
                     {{"Accept", "application/json"}});
}

QString PlatformSimClient::clientToken() {
    const Reply reply =
        requestToken(_sim.env(QStringLiteral("OAUTH2_CLIENT_ID")), _sim.env(QStringLiteral("OAUTH2_CLIENT_SECRET")),
                     _sim.env(QStringLiteral("OAUTH2_SCOPE")));
    // A 200 reply whose access_token is absent or not a string also ends as an empty text, through
    // toString().
    if (reply.status != 200)
        return {};
    return json(reply).object().value(QStringLiteral("access_token")).toString();
}

PlatformSimClient::Reply PlatformSimClient::documentTypes(const QByteArray &apiKey) {
    Headers headers{{"Accept", "application/json"}};
    if (!apiKey.isEmpty())
        headers.append({"x-api-key", apiKey});
    return _sim.get(pathOf(_sim.env(QStringLiteral("DOCUMENTS_TYPES_URL"))), headers);
}

PlatformSimClient::Reply PlatformSimClient::organizations(const QString &token, const QString &documentType,
                                                          const QString &documentNumber) {
    // The values are escaped one by one, so an "&" or "=" inside a document number cannot split
    // the query.
    const QString path = pathOf(_sim.env(QStringLiteral("ORGANIZATIONS_URL"))) + QStringLiteral("?documentType=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(documentType)) +
                         QStringLiteral("&documentNumber=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(documentNumber));
    Headers headers{{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    if (!token.isEmpty())
        headers.append({"Authorization", "Bearer " + token.toLatin1()});
    return _sim.get(path, headers);
}

PlatformSimClient::Headers PlatformSimClient::defaultLoginHeaders() {
    return {{"x-norvane-platform", "windows-kinetto-web"}, {"x-norvane-timezone-diff", "-5"}};
}

PlatformSimClient::Reply PlatformSimClient::login(const QString &token, const QString &organizationId,
                                                  const QString &documentType, const QString &documentNumber,
                                                  const Headers &headers) {
    const QJsonObject body{{QStringLiteral("organizationId"), organizationId},
                           {QStringLiteral("documentType"), documentType},
                           {QStringLiteral("documentNumber"), documentNumber}};
    return login(token, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
}

PlatformSimClient::Reply PlatformSimClient::login(const QString &token, const QByteArray &body,
                                                  const Headers &headers) {
    Headers all{{"Accept", "application/json"}};
    if (!token.isEmpty())
        all.append({"Authorization", "Bearer " + token.toLatin1()});
    // The caller's headers are appended, not merged by name: one that repeats Accept or
    // Authorization is a second entry in the list.
    all.append(headers);
    return _sim.post(pathOf(_sim.env(QStringLiteral("INIT_KINETTO_URL"))), body, "application/json", all);
}

} // namespace movola::test

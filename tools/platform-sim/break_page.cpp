/*
 * Answers GET requests under /break with a small fixed set of embedded files and two JSON
 * endpoints. The path decides: the two api paths are matched exactly, and whatever is left is
 * looked up as a file name. The session answer comes from the token issuer's check of the
 * Authorization header, while the remote answer takes its press from the PageRemote that the
 * control interface fills. Both collaborators are held by reference and must outlive this object.
 */
#include "break_page.h"

#include <QFile>

namespace movola::platformsim {

BreakPage::BreakPage(const TokenIssuer &issuer, PageRemote &remote) : _issuer(issuer), _remote(remote) {}

HttpReply BreakPage::asset(const QString &name) {
    static const QList<QPair<QString, QByteArray>> assets{
        {QStringLiteral("index.html"), "text/html; charset=utf-8"},
        {QStringLiteral("break.css"), "text/css; charset=utf-8"},
        {QStringLiteral("break.js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("icon.svg"), "image/svg+xml"},
    };
    for (const auto &[file, type] : assets) {
        // The requested name is only compared; the resource path is built from the table entry, so
        // a name outside the table ends in the 404 below.
        if (file != name)
            continue;
        QFile resource(QStringLiteral(":/platform-sim/break/") + file);
        if (!resource.open(QIODevice::ReadOnly))
            break;
        HttpReply reply = HttpReply::text(200, resource.readAll(), type);
        // The tokens arrive in the address: keep the page out of every cache.
        reply.addHeader("Cache-Control", "no-store");
        reply.addHeader("Referrer-Policy", "no-referrer");
        reply.addHeader("X-Content-Type-Options", "nosniff");
        return reply;
    }
    return HttpReply::message(404, QStringLiteral("Recurso no encontrado"));
}

HttpReply BreakPage::session(const SimRequest &request, qint64 nowSeconds) const {
    nlohmann::ordered_json claims;
    const auto check = _issuer.checkBearer(request.header("Authorization"), "access", nowSeconds, &claims);
    // Always 200: the page shows the verdict, and a refused token is no error of the page.
    nlohmann::ordered_json body;
    body["valid"] = check == TokenIssuer::BearerCheck::Valid;
    body["reason"] = TokenIssuer::describe(check);
    // The expiry is read from the claims only after a valid check; for any other verdict the page
    // gets null.
    body["expiresAt"] = check == TokenIssuer::BearerCheck::Valid ? claims["exp"] : nlohmann::ordered_json(nullptr);
    HttpReply reply = HttpReply::json(200, body);
    reply.addHeader("Cache-Control", "no-store");
    reply.checks["bearer"] = TokenIssuer::describe(check);
    return reply;
}

HttpReply BreakPage::remotePress() {
    // An empty result becomes {"press": null} with status 200, so a page that asks repeatedly
    // needs no error handling for "nothing yet".
    const auto press = _remote.take();
    HttpReply reply = HttpReply::json(
        200, {{"press", press ? nlohmann::ordered_json(press->toStdString()) : nlohmann::ordered_json(nullptr)}});
    reply.addHeader("Cache-Control", "no-store");
    return reply;
}

HttpReply BreakPage::handle(const SimRequest &request, qint64 nowSeconds) {
    if (request.method != QLatin1String("GET"))
        return HttpReply::message(405, QStringLiteral("Método no permitido"));
    const QString path = request.path;
    if (path == QLatin1String("/break") || path == QLatin1String("/break/"))
        return asset(QStringLiteral("index.html"));
    if (path == QLatin1String("/break/api/session"))
        return session(request, nowSeconds);
    if (path == QLatin1String("/break/api/remote"))
        return remotePress();
    // Cuts the seven characters of "/break/": "/break/break.css" becomes "break.css".
    return asset(path.mid(QStringLiteral("/break/").size()));
}

} // namespace movola::platformsim

/*
 * Owns every simulated service together with the state they share, and takes each request from
 * socket to reply. handleRequest copies the request into a plain structure, sends control paths to
 * the control interface and others through dispatch, then records the latter and may slow them
 * down. Settings, scenarios and the recorder are single objects that the services hold by
 * reference, so a change to the settings or scenarios takes effect from the next request that
 * reads them. start() has to succeed before any address is asked for, because all addresses are
 * built from the bound port.
 */
#include "platform_sim_server.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

namespace movola::platformsim {

// Members are built in the order the header declares them, not the order written here, so the
// shared state must stay declared above the services that refer to it. _initial keeps the starting
// values, while _settings is the copy the services read. The signer takes its key once, so a later
// change of jwtSecret in _settings would not reach it.
PlatformSimServer::PlatformSimServer(const SimSettings &settings, QObject *parent)
    : QAbstractHttpServer(parent), _initial(settings), _settings(settings), _signer(settings.jwtSecret),
      _issuer(_signer, QStringLiteral("movola-platform-sim")), _oauth(_settings, _scenarios, _issuer),
      _directories(_settings, _scenarios, _issuer, _people), _init(_settings, _scenarios, _issuer, _people),
      _breakPage(_issuer, _pageRemote), _updates(_settings, _scenarios), _logIntake(_settings, _scenarios, _recorder),
      _control(_initial, _settings, _scenarios, _recorder, _pageRemote) {
    _scenarios.setActive(settings.scenarios);
}

PlatformSimServer::~PlatformSimServer() = default;

// With port 0 in the settings the system picks a free port, so the port returned by listen() is
// kept, not the one asked for. Until this has run, baseUrl() gives port 0.
quint16 PlatformSimServer::start() {
    _port = listen(QHostAddress::LocalHost, _settings.port);
    return _port;
}

QUrl PlatformSimServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_port));
}

// Call after start(), or every address carries port 0. The credentials come from the same settings
// the endpoints check against, so a program using these lines is accepted. The token transport
// line appears only when one is set.
QStringList PlatformSimServer::envLines() const {
    const QString base = baseUrl().toString();
    const auto at = [&base](const char *path) { return base + QLatin1String(path); };
    QStringList lines{
        QStringLiteral("ENVIRONMENT=simulator"),
        QStringLiteral("BASE_URL=") + base,
        QStringLiteral("OAUTH2_URL=") + at(tokenPath),
        QStringLiteral("INIT_KINETTO_URL=") + at(initPath),
        QStringLiteral("ORGANIZATIONS_URL=") + at(organizationsPath),
        QStringLiteral("DOCUMENTS_TYPES_URL=") + at(documentTypesPath),
        QStringLiteral("WEBVIEW_BASE_URL=") + at(breakPagePath) + pageQuery(),
        QStringLiteral("OAUTH2_CLIENT_ID=") + _settings.clientId,
        QStringLiteral("OAUTH2_CLIENT_SECRET=") + _settings.clientSecret,
        QStringLiteral("OAUTH2_SCOPE=") + _settings.scope,
        QStringLiteral("X_API_KEY=") + _settings.apiKey,
    };
    if (!_settings.tokenTransport.isEmpty())
        lines.append(QStringLiteral("WEBVIEW_TOKEN_TRANSPORT=") + _settings.tokenTransport);
    lines.append(QStringLiteral("UPDATE_METADATA_URL=") + at(updateMetadataPath));
    lines.append(QStringLiteral("DD_API_KEY=") + _settings.ddApiKey);
    lines.append(QStringLiteral("DD_INTAKE_URL=") + at(logIntakePath));
    return lines;
}

// Both flags give "?motion=reduced&remote=1". With neither the result is empty, so the page
// address carries no lone question mark.
QString PlatformSimServer::pageQuery() const {
    QStringList items;
    if (_settings.reducedMotion)
        items << QStringLiteral("motion=reduced");
    if (_settings.pageRemote)
        items << QStringLiteral("remote=1");
    return items.isEmpty() ? QString() : QLatin1Char('?') + items.join(QLatin1Char('&'));
}

HttpReply PlatformSimServer::index() const {
    const QString base = baseUrl().toString();
    const auto at = [&base](const char *path) { return (base + QLatin1String(path)).toStdString(); };
    nlohmann::ordered_json body;
    body["service"] = "movola-platform-sim";
    body["endpoints"] = {
        {"token", at(tokenPath)},
        {"documentTypes", at(documentTypesPath)},
        {"organizations", at(organizationsPath)},
        {"init", at(initPath)},
        {"breakPage", at(breakPagePath)},
        {"updateMetadata", at(updateMetadataPath)},
        {"logIntake", at(logIntakePath)},
        {"control", at("/__control/")},
    };
    body["scenarios"] = nlohmann::ordered_json::array();
    for (const QString &name : _scenarios.active())
        body["scenarios"].push_back(name.toStdString());
    return HttpReply::json(200, body);
}

// Tells the caller through `service` which service answered, which decides whether a slow scenario
// applies; the icon, the index and unknown paths stay Other. One clock reading serves the whole
// request, so the seconds and the full date passed on cannot disagree.
HttpReply PlatformSimServer::dispatch(const SimRequest &request, Service *service) {
    const QString &path = request.path;
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 nowSeconds = now.toSecsSinceEpoch();
    *service = Service::Other;

    if (path == QLatin1String(tokenPath)) {
        *service = Service::Token;
        return _oauth.handle(request, nowSeconds);
    }
    if (path == QLatin1String(documentTypesPath)) {
        *service = Service::DocumentTypes;
        return _directories.documentTypes(request);
    }
    if (path == QLatin1String(organizationsPath)) {
        *service = Service::Organizations;
        return _directories.organizations(request, nowSeconds);
    }
    if (path == QLatin1String(initPath)) {
        *service = Service::Init;
        return _init.handle(request, now);
    }
    // The slash in the prefix matters: "/break/x" belongs to the page, but "/breakfast" falls
    // through to the 404.
    if (path == QLatin1String(breakPagePath) || path.startsWith(QLatin1String("/break/"))) {
        *service = Service::BreakPage;
        return _breakPage.handle(request, nowSeconds);
    }
    // Must come before the "/updates/" prefix below, which also matches "/updates/latest.json" and
    // would hand the metadata request to the installer.
    if (path == QLatin1String(updateMetadataPath)) {
        *service = Service::UpdateMetadata;
        return _updates.metadata(request);
    }
    if (path.startsWith(QLatin1String("/updates/"))) {
        *service = Service::Installer;
        return _updates.installer(request);
    }
    if (path == QLatin1String(logIntakePath)) {
        *service = Service::LogIntake;
        return _logIntake.handle(request);
    }
    if (path == QLatin1String("/favicon.ico"))
        return HttpReply::empty(204);
    if (path == QLatin1String("/"))
        return index();
    return HttpReply::message(404, QStringLiteral("Ruta no encontrada: ") + path);
}

bool PlatformSimServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    QElapsedTimer elapsed;
    elapsed.start();

    SimRequest simRequest;
    const auto methodEnum = QMetaEnum::fromType<QHttpServerRequest::Method>();
    // The enum key reads "Post", while the services compare with "POST", hence the upper case.
    simRequest.method = QString::fromLatin1(methodEnum.valueToKey(static_cast<int>(request.method()))).toUpper();
    simRequest.url = request.url();
    simRequest.path = request.url().path(QUrl::FullyDecoded);
    simRequest.headers = request.headers();
    simRequest.body = request.body();

    // Control requests are neither recorded nor slowed, so a test can steer the simulator without
    // disturbing the record it inspects or waiting out a slow scenario.
    const bool control = simRequest.path.startsWith(QLatin1String("/__control/"));
    Service service = Service::Other;
    HttpReply reply = control ? _control.handle(simRequest) : dispatch(simRequest, &service);
    if (!control) {
        // Recorded before any delay, so a slow request is already in the record while its client
        // still waits.
        _recorder.recordRequest(simRequest, reply.status, reply.checks);
        if (_scenarios.isSlow(service))
            reply.delayMs = _settings.slowMs;
    }
    // The time shown is the handling time alone, as the reply has not been sent yet; a planned
    // delay is printed separately.
    if (_settings.verbose) {
        std::fprintf(stderr, "[platform-sim] %s %s -> %d%s (%lld ms)\n", qPrintable(simRequest.method),
                     qPrintable(simRequest.path), reply.status,
                     reply.delayMs > 0 ? qPrintable(QStringLiteral(" after %1 ms").arg(reply.delayMs)) : "",
                     static_cast<long long>(elapsed.elapsed()));
        std::fflush(stderr);
    }

    // The pointer turns null when the socket is deleted, which a plain pointer held by the timer
    // would not notice. The timer also gets its own copy of the reply, since the local one is gone
    // by then, and `this` as context, so it does not fire once the server is destroyed.
    QPointer<QTcpSocket> guarded(socket);
    if (reply.delayMs > 0) {
        // The client may give up and close before then; the guard drops the answer in that case.
        QTimer::singleShot(reply.delayMs, this, [this, guarded, reply] { send(guarded, reply); });
    } else {
        send(guarded, reply);
    }
    // True tells Qt the request is taken care of, even if the answer is still waiting on the
    // timer; false would lead to missingHandler and a second reply.
    return true;
}

void PlatformSimServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket) {
    send(QPointer<QTcpSocket>(socket), HttpReply::message(404, QStringLiteral("Ruta no encontrada")));
}

// Both the immediate and the delayed path end here, so the connection is checked at the moment of
// writing. A reply for a closed connection is dropped silently.
void PlatformSimServer::send(QPointer<QTcpSocket> socket, const HttpReply &reply) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(reply.serialize());
    // With no Content-Length the client learns where the body ends from the closing connection.
    // disconnectFromHost() first lets the pending bytes go out.
    if (reply.withoutContentLength)
        socket->disconnectFromHost();
}

} // namespace movola::platformsim

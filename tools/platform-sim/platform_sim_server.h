#pragma once

#include "break_page.h"
#include "control_api.h"
#include "directory_endpoints.h"
#include "init_endpoint.h"
#include "jwt_signer.h"
#include "log_intake.h"
#include "oauth_endpoint.h"
#include "people_directory.h"
#include "request_recorder.h"
#include "scenario_state.h"
#include "sim_settings.h"
#include "token_issuer.h"
#include "update_feed.h"

#include <QAbstractHttpServer>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QTcpSocket;

namespace movola::platformsim {

// The simulator: one HTTP server on 127.0.0.1 that routes each request to its simulated service,
// records it, and writes the answer at once or, in a slow scenario, after the slow delay.
class PlatformSimServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit PlatformSimServer(const SimSettings &settings, QObject *parent = nullptr);
    ~PlatformSimServer() override;

    // Listens on 127.0.0.1 only. Yields the port, or 0 when it cannot listen.
    quint16 start();
    QUrl baseUrl() const;
    // The .prod.env lines that point the program at this simulator.
    QStringList envLines() const;

    // Addresses of the services, relative to the base address.
    static constexpr const char *tokenPath = "/oauth2/token";
    static constexpr const char *documentTypesPath = "/api/v1/document-types";
    static constexpr const char *organizationsPath = "/api/v1/organizations";
    static constexpr const char *initPath = "/api/v1/kinetto/init";
    static constexpr const char *breakPagePath = "/break";
    static constexpr const char *updateMetadataPath = "/updates/latest.json";
    static constexpr const char *logIntakePath = "/api/v2/logs";

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    HttpReply dispatch(const SimRequest &request, Service *service);
    HttpReply index() const;
    // The break page's own query in WEBVIEW_BASE_URL.
    QString pageQuery() const;
    void send(QPointer<QTcpSocket> socket, const HttpReply &reply);

    const SimSettings _initial;
    SimSettings _settings;
    quint16 _port = 0;
    JwtSigner _signer;
    TokenIssuer _issuer;
    PeopleDirectory _people;
    ScenarioState _scenarios;
    RequestRecorder _recorder;
    OAuthEndpoint _oauth;
    DirectoryEndpoints _directories;
    InitEndpoint _init;
    PageRemote _pageRemote;
    BreakPage _breakPage;
    UpdateFeed _updates;
    LogIntake _logIntake;
    ControlApi _control;
};

} // namespace movola::platformsim

/*
 * Drives the break window from a test: start() obtains two tokens from the simulator,
 * breakPageUrl() puts them into the page's address, and open() hands that address to the manager.
 * The manager's callbacks write into the session's public counters and lists, which tests compare.
 * Asynchronous work goes through awaitTask, so callers see plain blocking calls. start() must
 * succeed before breakPageUrl() is of use, since the tokens are empty until then.
 */
#include "break_window_session.h"

#include "core/breakwindow/webview_exception.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

namespace movola::test {

BreakWindowSession::BreakWindowSession(const QString &hostExecutable) : platform(clock, hostExecutable) {
    manager = std::make_unique<WebviewManager>(clock, platform, sound, focus, debuggerConfig, paths);
    manager->setShell(&shell);
    manager->setLogoutHandler(&logout);
}

BreakWindowSession::~BreakWindowSession() {
    // An open window is closed while the callbacks' targets still exist: they capture this and
    // append to closedTags and postponeRecords.
    if (manager->state().webview()) {
        run(manager->forceCloseWebView());
    }
    // Members die in reverse order of declaration, so without this reset the manager would outlive
    // the simulator, the console capture and those lists.
    manager.reset();
}

bool BreakWindowSession::start(QString *error) {
    if (!sim.start()) {
        *error = sim.errorString();
        return false;
    }
    const auto path = [](const QString &address) { return QUrl(address).path(); };
    // Keeps a reserved character inside its form field: a secret "a&b" is sent as "a%26b" instead
    // of starting a new field.
    const auto field = [](const QString &value) { return QUrl::toPercentEncoding(value); };
    const QByteArray form =
        "grant_type=client_credentials&client_id=" + field(sim.env(QStringLiteral("OAUTH2_CLIENT_ID"))) +
        "&client_secret=" + field(sim.env(QStringLiteral("OAUTH2_CLIENT_SECRET"))) +
        "&scope=" + field(sim.env(QStringLiteral("OAUTH2_SCOPE")));
    const auto token = sim.post(path(sim.env(QStringLiteral("OAUTH2_URL"))), form, "application/x-www-form-urlencoded");
    // A reply that is no JSON object gives an empty string here, not an error; the login is still
    // sent, and the check below reports both statuses.
    const QString clientToken =
        QJsonDocument::fromJson(token.body).object().value(QStringLiteral("access_token")).toString();
    const QJsonObject body{{QStringLiteral("organizationId"), QLatin1String(PlatformSimProcess::demoOrganizationId)},
                           {QStringLiteral("documentType"), QLatin1String(PlatformSimProcess::demoDocumentType)},
                           {QStringLiteral("documentNumber"), QLatin1String(PlatformSimProcess::demoDocumentNumber)}};
    const auto login = sim.post(path(sim.env(QStringLiteral("INIT_KINETTO_URL"))),
                                QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json",
                                {{"Authorization", "Bearer " + clientToken.toLatin1()},
                                 {"x-norvane-platform", "windows-kinetto-web"},
                                 {"x-norvane-timezone-diff", "-5"}});
    const QJsonObject tokens = QJsonDocument::fromJson(login.body).object();
    _accessToken = tokens.value(QStringLiteral("accessToken")).toString();
    _idToken = tokens.value(QStringLiteral("idToken")).toString();
    if (_accessToken.isEmpty() || _idToken.isEmpty()) {
        *error = QStringLiteral("no tokens from the simulator: %1 / %2").arg(token.status).arg(login.status);
        return false;
    }
    return true;
}

QString BreakWindowSession::breakPageUrl() const {
    QUrl url(sim.env(QStringLiteral("WEBVIEW_BASE_URL")));
    // Starting from the base address's own query keeps its items: "?a=1" becomes
    // "?a=1&platform=...".
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("windows-kinetto-web"));
    query.addQueryItem(QStringLiteral("accessToken"), _accessToken);
    query.addQueryItem(QStringLiteral("tokenId"), _idToken);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

std::shared_ptr<BrowserWindow> BreakWindowSession::open(const QString &url, QString *error, const QString &tag) {
    // The tag is captured by value because the callback can run long after open() has returned.
    WebviewManager::CloseCallback onClose = [this, tag]() -> QCoro::Task<> {
        ++closeCallbacks;
        closedTags.append(tag);
        co_return;
    };
    WebviewManager::PostponedCallback onPostponed =
        [this](std::optional<nlohmann::ordered_json> record) -> QCoro::Task<> {
        // A call without a record is stored too, as nullopt, so the list's size counts calls.
        postponeRecords.append(std::move(record));
        co_return;
    };
    try {
        awaitTask(manager->openBreakWebView(url, std::move(onClose), std::move(onPostponed)));
    } catch (const WebviewException &e) {
        if (error) {
            *error = e.toString();
        }
        return nullptr;
    } catch (const PlatformError &e) {
        if (error) {
            *error = e.message();
        }
        return nullptr;
    }
    return manager->state().webview();
}

nlohmann::ordered_json BreakWindowSession::js(const std::shared_ptr<BrowserWindow> &window, const QString &script) {
    try {
        return awaitTask(window->evaluateScript(script));
    } catch (const PlatformError &e) {
        qWarning("script failed: %s", qPrintable(e.message()));
        // A failed script yields JSON null, which equals neither true nor an expected string, so a
        // polling test simply tries again.
        return nlohmann::ordered_json();
    }
}

void BreakWindowSession::run(QCoro::Task<> task) {
    awaitTask(std::move(task));
}

} // namespace movola::test

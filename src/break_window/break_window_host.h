#pragma once

#include "core/platform/browser_window_protocol.h"

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>

#include <nlohmann/json.hpp>

class QWebEngineProfile;

namespace movola {

class BreakWindowPage;
class BreakWindowView;
class PageMessageBridge;

// The host's side of the protocol: connects to movola, presents its launch token, then carries
// out movola's requests on its one window and reports the window's events. The process ends
// when its window closes and when movola goes away. Asked to prepare, it builds its page hidden
// ahead of the window, so that the web engine is up when the window is asked for.
class BreakWindowHost : public QObject {
    Q_OBJECT
public:
    BreakWindowHost(const QString &serverName, const QByteArray &token, QObject *parent = nullptr);
    ~BreakWindowHost() override;

    void start();

private:
    void onConnected();
    void onReadyRead();
    void handleRequest(const nlohmann::ordered_json &request);
    // Builds the profile and the page, hidden, before the window is asked for.
    void prepare(qint64 id, const nlohmann::ordered_json &settings);
    void buildPage(const nlohmann::ordered_json &settings);
    void createWindow(qint64 id, const nlohmann::ordered_json &settings);
    void evaluate(qint64 id, const QString &script);
    void restoreWindow();
    // Prints when the page first painted, asking again while it has not.
    void reportFirstPaint(int triesLeft);
    void reply(qint64 id, nlohmann::ordered_json result);
    void replyError(qint64 id, const QString &error);
    void sendEvent(const char *name, nlohmann::ordered_json members = nlohmann::ordered_json::object());
    void onWindowClosed();
    void destroyWindow();
    void shutDown();

    QString _serverName;
    QByteArray _token;
    QLocalSocket _socket;
    BrowserWindowProtocol::LineReader _reader;
    QTimer _idleTimer;
    QWebChannel _channel;
    PageMessageBridge *_bridge;
    QWebEngineProfile *_profile = nullptr;
    QPointer<BreakWindowView> _view;
    QPointer<BreakWindowPage> _page;
    QList<qint64> _pendingEvaluations;
    // The profile folder the page was built for.
    QString _preparedFolder;
    bool _created = false;
    // Set once the page was given its address: before that it shows an empty document.
    bool _launched = false;
    bool _closed = false;
    bool _shuttingDown = false;
};

} // namespace movola

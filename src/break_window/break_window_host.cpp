/*
 * Runs one web page window for the process at the other end of a local socket. start() connects,
 * onConnected sends the hello, and each decoded line then goes to handleRequest, which answers
 * under the request's id; signals of the page and the view go out as events in between. The page
 * is built early by prepare or late by createWindow, and gets its real address with launch. A
 * closed window, a lost connection and the idle timer all lead to shutDown, which does its work
 * once and ends the application.
 */
#include "break_window_host.h"

#include "break_window_page.h"
#include "break_window_view.h"
#include "page_message_bridge.h"
#include "variant_json.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <cstdio>

namespace movola {

namespace {

constexpr int kIdleMs = 60000;
constexpr int kShutdownGraceMs = 3000;
// For measurements: when set, the host prints the instant of the page's first contentful paint.
constexpr auto kPaintReportVariable = "MOVOLA_BREAK_WINDOW_PAINT_REPORT";
// 100 tries, 50 ms apart, give the page about five seconds to paint before the report is given up.
constexpr int kPaintReportTries = 100;
constexpr int kPaintReportRetryMs = 50;

// A resource that cannot be opened reads as an empty string; the caller gets no other sign of it.
QString readResource(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// A missing key and a value of another type both give a null string, so callers need only one
// check.
QString text(const nlohmann::ordered_json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Only JSON integers count: 800 is taken, while 800.0 and "800" give the fallback.
int integer(const nlohmann::ordered_json &object, const char *key, int fallback) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

bool boolean(const nlohmann::ordered_json &object, const char *key, bool fallback) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Runs at document creation, before the page's own scripts, so that these find what the script
// sets up. Frames inside the page do not get it.
QWebEngineScript documentScript(const QString &name, const QString &source, quint32 world) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

BreakWindowHost::BreakWindowHost(const QString &serverName, const QByteArray &token, QObject *parent)
    : QObject(parent), _serverName(serverName), _token(token), _bridge(new PageMessageBridge(this)) {
    // The scripts in the page find the bridge under this name.
    _channel.registerObject(QStringLiteral("movolaHost"), _bridge);
    connect(_bridge, &PageMessageBridge::messagePosted, this, [this](const QString &message, const QString &origin) {
        sendEvent("webMessage", {{"text", message.toStdString()}, {"origin", origin.toStdString()}});
    });
    _idleTimer.setSingleShot(true);
    connect(&_idleTimer, &QTimer::timeout, this, &BreakWindowHost::shutDown);
}

BreakWindowHost::~BreakWindowHost() {
    destroyWindow();
}

// The signals are connected first because connectToServer may already emit connected or
// errorOccurred before it returns.
void BreakWindowHost::start() {
    connect(&_socket, &QLocalSocket::connected, this, &BreakWindowHost::onConnected);
    connect(&_socket, &QLocalSocket::readyRead, this, &BreakWindowHost::onReadyRead);
    connect(&_socket, &QLocalSocket::disconnected, this, &BreakWindowHost::shutDown);
    connect(&_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        // A failed connection attempt never emits disconnected, so it has to end the host from
        // here. An error on a connection that still stands does not.
        if (_socket.state() != QLocalSocket::ConnectedState) {
            shutDown();
        }
    });
    _socket.connectToServer(_serverName);
}

void BreakWindowHost::onConnected() {
    // The hello is the first message on the connection, and the only use of the token.
    sendEvent("hello", {{"token", _token.toStdString()}, {"pid", QCoreApplication::applicationPid()}});
    _token.fill('\0');
    _token.clear();
    // A host that is never given a window does not linger.
    _idleTimer.start(kIdleMs);
}

void BreakWindowHost::onReadyRead() {
    while (_socket.bytesAvailable() > 0) {
        for (const QByteArray &line : _reader.feed(_socket.readAll())) {
            if (const auto request = BrowserWindowProtocol::decode(line)) {
                handleRequest(*request);
            }
        }
    }
}

// Availability, prepare and create work without a window; the operations after them need an open
// one. A request without an integer id is dropped, as no reply could be matched to it.
void BreakWindowHost::handleRequest(const nlohmann::ordered_json &request) {
    const auto idIt = request.find("id");
    if (idIt == request.end() || !idIt->is_number_integer()) {
        return;
    }
    const qint64 id = idIt->get<qint64>();
    const QString op = text(request, "op");
    if (op == QLatin1String("availability")) {
        reply(id, true);
        return;
    }
    if (op == QLatin1String("prepare")) {
        prepare(id, request);
        return;
    }
    if (op == QLatin1String("create")) {
        createWindow(id, request);
        return;
    }
    // _page alone proves nothing: a prepared host has a page but no window yet, hence the test of
    // _created.
    if (!_created || _closed || !_view || !_page) {
        replyError(id, QStringLiteral("the break window is not open"));
        return;
    }
    if (op == QLatin1String("launch")) {
        const QUrl url(text(request, "url"), QUrl::StrictMode);
        if (!url.isValid()) {
            replyError(id, QStringLiteral("invalid address"));
            return;
        }
        // Set before the load, so that the navigation it causes is reported. The reply only says
        // that loading was asked for; the outcome follows as loadFinished.
        _launched = true;
        _page->load(url);
        reply(id, nullptr);
    } else if (op == QLatin1String("evaluate")) {
        evaluate(id, text(request, "script"));
    } else if (op == QLatin1String("close")) {
        // The reply must come first: close() runs onWindowClosed and shutDown before it returns,
        // and a reply written after the disconnect would be dropped.
        reply(id, nullptr);
        _view->close();
    } else if (op == QLatin1String("reload")) {
        _page->triggerAction(QWebEnginePage::Reload);
        reply(id, nullptr);
    } else if (op == QLatin1String("windowState")) {
        reply(id, {{"minimized", _view->isMinimized()}, {"visible", _view->isVisible()}});
    } else if (op == QLatin1String("restore")) {
        restoreWindow();
        reply(id, nullptr);
    } else if (op == QLatin1String("focus")) {
        // Raising and activating do not bring back a minimized window, so it is restored first.
        if (_view->isMinimized()) {
            restoreWindow();
        }
        _view->show();
        _view->raise();
        _view->activateWindow();
        reply(id, nullptr);
    } else {
        replyError(id, QStringLiteral("unknown operation ") + op);
    }
}

void BreakWindowHost::prepare(qint64 id, const nlohmann::ordered_json &settings) {
    if (_created || _page) {
        // Not an error: the caller learns that nothing was prepared by this request, and the
        // existing page stays as it is.
        reply(id, false);
        return;
    }
    buildPage(settings);
    // An empty document starts the renderer, so that the break page finds it running.
    _page->load(QUrl(QStringLiteral("about:blank")));
    reply(id, true);
}

// Leaves the view hidden and the page without an address. The folder is remembered so that
// createWindow can tell whether a prepared page fits.
void BreakWindowHost::buildPage(const nlohmann::ordered_json &settings) {
    _preparedFolder = text(settings, "userDataFolder");
    if (_preparedFolder.isEmpty()) {
        // Without a name the profile is off the record: cookies and storage stay in memory.
        _profile = new QWebEngineProfile(this);
    } else {
        // Cookies and the page's storage last from break to break; the rest stays in memory:
        // the page is opened with the employee's tokens in its address, and a disk cache (keyed
        // by address) or the icon database (page address -> icon) would keep them on disk.
        _profile = new QWebEngineProfile(QStringLiteral("movola-break"), this);
        _profile->setPersistentStoragePath(_preparedFolder);
        _profile->setCachePath(QDir(_preparedFolder).filePath(QStringLiteral("cache")));
        _profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        _profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        _profile->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    }

    // The view has no parent, so destroyWindow has to delete it. The page is the view's child and
    // goes with it.
    _view = new BreakWindowView();
    // windowClosed is emitted from inside the view's closeEvent, so the view must outlive its own
    // closing.
    _view->setAttribute(Qt::WA_DeleteOnClose, false);
    _page = new BreakWindowPage(_profile, _view);
    auto *scripts = &_page->scripts();
    scripts->insert(documentScript(QStringLiteral("movola-webview-shim"),
                                   readResource(QStringLiteral(":/movola/break_window/webview_shim.js")),
                                   QWebEngineScript::MainWorld));
    // The channel library comes first in the joined source, so that the code after it can use it.
    // Both run in the application world, whose variables the page's own scripts cannot see;
    // setWebChannel must name the same world.
    scripts->insert(documentScript(QStringLiteral("movola-webview-channel"),
                                   readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n') +
                                       readResource(QStringLiteral(":/movola/break_window/webview_channel.js")),
                                   QWebEngineScript::ApplicationWorld));
    _page->setWebChannel(&_channel, QWebEngineScript::ApplicationWorld);
    _view->setPage(_page);

    connect(_page, &BreakWindowPage::mainFrameNavigationRequested, this, [this](const QUrl &url) {
        if (_launched) {
            sendEvent("urlRequested", {{"url", url.toString(QUrl::FullyEncoded).toStdString()}});
        }
    });
    // A prepared page's empty document is nobody's business.
    connect(_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!_launched) {
            return;
        }
        sendEvent("loadFinished", {{"ok", ok}});
        if (ok && qEnvironmentVariableIsSet(kPaintReportVariable)) {
            reportFirstPaint(kPaintReportTries);
        }
    });
    // A page that calls window.close() takes the same path as a user closing the window, so the
    // closed event is sent either way.
    connect(_page, &QWebEnginePage::windowCloseRequested, _view, &QWidget::close);
    connect(_view, &BreakWindowView::windowClosed, this, &BreakWindowHost::onWindowClosed);
    connect(_view, &BreakWindowView::nativeHandleChanged, this, [this](quint64 handle) {
        // Before create nobody has been given a handle that could go stale. As createWindow sets
        // _created before showing the view, this event can precede the reply to create.
        if (_created && handle != 0) {
            sendEvent("nativeHandle", {{"nativeHandle", handle}});
        }
    });
}

void BreakWindowHost::createWindow(qint64 id, const nlohmann::ordered_json &settings) {
    if (_created) {
        replyError(id, QStringLiteral("this host already has its window"));
        return;
    }
    // Set at once and never reset: a host serves one window in its life, and a second create is
    // refused even after the first window closed.
    _created = true;
    _idleTimer.stop();

    // A page prepared for another profile cannot serve this window.
    if (_page && _preparedFolder != text(settings, "userDataFolder")) {
        // Deleting the view also clears the guarded _page pointer, so the test below builds a new
        // page. Prepared for folder a and created for folder b, the host starts over with b.
        destroyWindow();
    }
    if (!_page) {
        buildPage(settings);
    }

    _view->setWindowTitle(text(settings, "title"));
    const int width = integer(settings, "width", 1400);
    const int height = integer(settings, "height", 1000);
    // With only a width of 800 given, the defaults make this 800 by 1000 at 0,0, and the window
    // then opens maximized. The geometry is set before showing so that it serves as the size to
    // return to.
    if (boolean(settings, "useWindowPositionAndSize", true)) {
        _view->setGeometry(integer(settings, "x", 0), integer(settings, "y", 0), width, height);
    } else {
        _view->resize(width, height);
    }
    if (boolean(settings, "openMaximized", true)) {
        _view->showMaximized();
    } else {
        _view->show();
    }
    _view->raise();
    _view->activateWindow();
    reply(id, {{"nativeHandle", static_cast<quint64>(_view->winId())}});
}

// The result arrives later, through a callback that can run after the window closed or while the
// page is being destroyed. Whoever takes the id off the pending list answers it, so each request
// gets one reply: if the window closes while 7 is pending, 7 gets the error and its late result
// finds no entry.
void BreakWindowHost::evaluate(qint64 id, const QString &script) {
    _pendingEvaluations.append(id);
    QPointer<BreakWindowHost> self(this);
    _page->runJavaScript(script, QWebEngineScript::MainWorld, [self, id](const QVariant &result) {
        if (self && self->_pendingEvaluations.removeOne(id)) {
            self->reply(id, VariantJson::toJson(result));
        }
    });
}

// Each unsuccessful try schedules the next with one less, from 100 down to 0, where it stops. It
// also stops when the page is gone.
void BreakWindowHost::reportFirstPaint(int triesLeft) {
    if (!_page || triesLeft <= 0) {
        return;
    }
    // The page's own paint timing, as wall-clock milliseconds; -1 until the browser has painted.
    static const QString script =
        QStringLiteral("(function(){var e=performance.getEntriesByName('first-contentful-paint')[0];"
                       "return e?performance.timeOrigin+e.startTime:-1;})()");
    QPointer<BreakWindowHost> self(this);
    _page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, triesLeft](const QVariant &result) {
        if (!self) {
            return;
        }
        // A script that gave no result converts to 0 and is retried just like -1.
        const double at = result.toDouble();
        if (at > 0) {
            std::printf("movola-break-window: first-contentful-paint %lld\n", static_cast<long long>(at));
            std::fflush(stdout);
            return;
        }
        QTimer::singleShot(kPaintReportRetryMs, self, [self, triesLeft] {
            if (self) {
                self->reportFirstPaint(triesLeft - 1);
            }
        });
    });
}

void BreakWindowHost::restoreWindow() {
    // Clears only the minimized flag, so a window that was maximized before comes back maximized;
    // showNormal() would lose that.
    _view->setWindowState((_view->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    _view->show();
}

// Without a connection the reply is dropped silently, as are errors and events.
void BreakWindowHost::reply(qint64 id, nlohmann::ordered_json result) {
    if (_socket.state() != QLocalSocket::ConnectedState) {
        return;
    }
    nlohmann::ordered_json message = {{"reply", id}, {"ok", true}, {"result", std::move(result)}};
    _socket.write(BrowserWindowProtocol::encode(message));
}

void BreakWindowHost::replyError(qint64 id, const QString &error) {
    if (_socket.state() != QLocalSocket::ConnectedState) {
        return;
    }
    nlohmann::ordered_json message = {{"reply", id}, {"ok", false}, {"error", error.toStdString()}};
    _socket.write(BrowserWindowProtocol::encode(message));
}

void BreakWindowHost::sendEvent(const char *name, nlohmann::ordered_json members) {
    if (_socket.state() != QLocalSocket::ConnectedState) {
        return;
    }
    nlohmann::ordered_json message = {{"event", name}};
    // The members are placed beside the event's name, as in {"event":"loadFinished","ok":true}. A
    // member called "event" would overwrite the name.
    for (auto it = members.begin(); it != members.end(); ++it) {
        message[it.key()] = std::move(it.value());
    }
    _socket.write(BrowserWindowProtocol::encode(message));
}

void BreakWindowHost::onWindowClosed() {
    // shutDown sets _closed too, so a close that comes during the shutdown reports nothing.
    if (_closed) {
        return;
    }
    _closed = true;
    // Scripts still running in the page will not report back any more.
    for (const qint64 id : std::exchange(_pendingEvaluations, {})) {
        replyError(id, QStringLiteral("the break window closed"));
    }
    // Has to precede shutDown, which disconnects the socket.
    sendEvent("closed");
    shutDown();
}

// Hiding and deleting the view is not a close: windowClosed is not emitted, so createWindow can
// replace a prepared page without ending the host.
void BreakWindowHost::destroyWindow() {
    // The page goes before its profile.
    if (_view) {
        _view->hide();
        delete _view;
    }
    if (_profile) {
        delete _profile;
        _profile = nullptr;
    }
}

void BreakWindowHost::shutDown() {
    // disconnectFromServer below can emit disconnected at once, which calls this method again.
    if (_shuttingDown) {
        return;
    }
    _shuttingDown = true;
    _closed = true;
    if (_view && _view->isVisible()) {
        _view->hide();
    }
    // Let what was written reach movola, then end; end anyway if movola does not read.
    if (_socket.state() == QLocalSocket::ConnectedState) {
        _socket.flush();
        _socket.disconnectFromServer();
    }
    if (_socket.state() == QLocalSocket::UnconnectedState) {
        // Queued, because a connection that fails inside start() gets here before app.exec() runs,
        // and a direct quit would then have no effect.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    } else {
        // Data is still being written: quit once the socket has disconnected, or after three
        // seconds, whichever comes first.
        connect(&_socket, &QLocalSocket::disconnected, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        QTimer::singleShot(kShutdownGraceMs, qApp, &QCoreApplication::quit);
    }
}

} // namespace movola

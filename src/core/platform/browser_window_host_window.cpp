/*
 * Turns calls on a break window into messages on its host connection, and the host's events back
 * into signals and window state. Launching, closing and reloading are posted without waiting for
 * an answer, while script evaluation, the minimized query, restoring and focusing send a request
 * and suspend until its reply. Each of these operations first checks that the window is open and
 * connected, and throws otherwise. A "closed" event or a dropped connection marks the window
 * closed.
 */
#include "core/platform/browser_window_host_window.h"

#include "core/platform/browser_window_host_connection.h"

namespace movola {

namespace {
// A missing key and a value of another type both give an empty string, so a malformed event does
// not raise a JSON type error.
QString textMember(const nlohmann::ordered_json &object, const char *key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}
} // namespace

BrowserWindowHostWindow::BrowserWindowHostWindow(BrowserWindowHostConnection *connection, const QString &id,
                                                 const QString &title, quint64 nativeHandle,
                                                 std::chrono::milliseconds requestTimeout, QObject *parent)
    : BrowserWindow(parent), _connection(connection), _id(id), _title(title), _nativeHandle(nativeHandle),
      _requestTimeout(requestTimeout) {
    // As a QObject child the connection is deleted with this window at the latest.
    connection->setParent(this);
    connection->setWindowId(id);
    // The handlers must be in place before releaseEvents() below, or the events it delivers would
    // find no receiver.
    connect(connection, &BrowserWindowHostConnection::eventReceived, this, &BrowserWindowHostWindow::onEvent);
    connect(connection, &BrowserWindowHostConnection::requestFailed, this, &BrowserWindow::requestFailed);
    connect(connection, &BrowserWindowHostConnection::disconnected, this,
            [this] { markClosed(QStringLiteral("the break window host ended without closing window ") + _id); });
    // Events that came with the creation's answer.
    connection->releaseEvents();
}

BrowserWindowHostWindow::~BrowserWindowHostWindow() {
    // Dropping the last handle of an open window closes it: its host exits with the connection.
    if (_connection) {
        // Cutting the signals first keeps the disconnect from running markClosed() on a window
        // that is being destroyed.
        _connection->disconnect(this);
        _connection->disconnectFromHost();
    }
}

void BrowserWindowHostWindow::ensureOpen() const {
    if (isClosed() || !_connection || !_connection->isConnected()) {
        throw BrowserWindowError::missingWindow(_id);
    }
}

// Events with an unknown name are ignored.
void BrowserWindowHostWindow::onEvent(const nlohmann::ordered_json &event) {
    const QString name = textMember(event, "event");
    if (name == QLatin1String("webMessage")) {
        Q_EMIT webMessageReceived(textMember(event, "text"), textMember(event, "origin"));
    } else if (name == QLatin1String("urlRequested")) {
        Q_EMIT urlRequested(textMember(event, "url"));
    } else if (name == QLatin1String("loadFinished")) {
        const auto ok = event.find("ok");
        // A missing or non-boolean "ok" counts as a failed load.
        Q_EMIT loadFinished(ok != event.end() && ok->is_boolean() && ok->get<bool>());
    } else if (name == QLatin1String("nativeHandle")) {
        const auto handle = event.find("nativeHandle");
        // Without an unsigned number the previous handle stays.
        if (handle != event.end() && handle->is_number_unsigned()) {
            _nativeHandle = handle->get<quint64>();
        }
    } else if (name == QLatin1String("closed")) {
        markClosed();
    }
}

void BrowserWindowHostWindow::launch(const QString &url) {
    ensureOpen();
    _connection->post(QStringLiteral("launch"), {{"url", url.toStdString()}});
}

QCoro::Task<nlohmann::ordered_json> BrowserWindowHostWindow::evaluateScript(const QString &script) {
    ensureOpen();
    nlohmann::ordered_json arguments = nlohmann::ordered_json::object();
    arguments["script"] = script.toStdString();
    auto reply = _connection->request(QString::fromLatin1("evaluate"), std::move(arguments), _requestTimeout);
    nlohmann::ordered_json result = co_await reply;
    co_return result;
}

// Only asks the host: this call does not mark the window closed, which happens when onEvent() gets
// "closed" or the connection drops.
void BrowserWindowHostWindow::close() {
    ensureOpen();
    _connection->post(QStringLiteral("close"), nlohmann::ordered_json::object());
}

void BrowserWindowHostWindow::reload() {
    ensureOpen();
    _connection->post(QStringLiteral("reload"), nlohmann::ordered_json::object());
}

QCoro::Task<bool> BrowserWindowHostWindow::isMinimized() {
    ensureOpen();
    auto reply =
        _connection->request(QString::fromLatin1("windowState"), nlohmann::ordered_json::object(), _requestTimeout);
    const nlohmann::ordered_json result = co_await reply;
    const auto minimized = result.is_object() ? result.find("minimized") : result.end();
    // Anything but a boolean true reads as not minimized: {"minimized": 1} gives false.
    co_return result.is_object() && minimized != result.end() && minimized->is_boolean() && minimized->get<bool>();
}

QCoro::Task<> BrowserWindowHostWindow::restore() {
    ensureOpen();
    auto reply =
        _connection->request(QString::fromLatin1("restore"), nlohmann::ordered_json::object(), _requestTimeout);
    // The reply's content is unused; awaiting it delays completion until the host has answered.
    co_await reply;
}

QCoro::Task<> BrowserWindowHostWindow::bringToFront() {
    ensureOpen();
    auto reply = _connection->request(QString::fromLatin1("focus"), nlohmann::ordered_json::object(), _requestTimeout);
    co_await reply;
}

} // namespace movola

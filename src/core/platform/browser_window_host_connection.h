#pragma once

#include "core/platform/browser_window.h"
#include "core/platform/browser_window_protocol.h"
#include "core/platform/clock.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <coroutine>
#include <memory>

class QLocalSocket;

namespace movola {

// The program's end of one connection to a break window host: sends requests, matches their
// replies and hands out the host's events. When the connection drops every request in flight
// fails: with the missing-window error once a window id is set, else with a plain failure.
class BrowserWindowHostConnection : public QObject {
    Q_OBJECT
public:
    // Takes ownership of `socket`, which is connected.
    BrowserWindowHostConnection(QLocalSocket *socket, Clock &clock, QObject *parent = nullptr);
    ~BrowserWindowHostConnection() override;

    bool isConnected() const;
    void setWindowId(const QString &windowId) { _windowId = windowId; }

    // Sends `op` with `arguments` (a JSON object) and completes with the reply's result. Throws
    // BrowserWindowError for an error reply, a dropped connection or no reply within `timeout`.
    QCoro::Task<nlohmann::ordered_json> request(QString op, nlohmann::ordered_json arguments,
                                                std::chrono::milliseconds timeout);
    // Sends without waiting; an error reply arrives as requestFailed. Throws when not connected.
    void post(const QString &op, nlohmann::ordered_json arguments);
    void disconnectFromHost();
    // Keeps events back (in order) until releaseEvents(), for a window that is still being built.
    void holdEvents() { _holdEvents = true; }
    void releaseEvents();

Q_SIGNALS:
    void eventReceived(const nlohmann::ordered_json &event);
    void requestFailed(const QString &error);
    void disconnected();

private:
    struct Pending {
        bool done = false;
        bool posted = false;
        nlohmann::ordered_json result;
        std::optional<BrowserWindowError> error;
        std::coroutine_handle<> waiter;
    };
    // Trivially destructible on purpose: GCC 12 may destroy awaiter temporaries twice.
    struct PendingAwaiter {
        Pending *pending;
        bool await_ready() const noexcept { return pending->done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
        void await_resume() const noexcept {}
    };

    qint64 send(const QString &op, nlohmann::ordered_json arguments, const std::shared_ptr<Pending> &pending);
    void onReadyRead();
    void onDisconnected();
    void finish(qint64 id, nlohmann::ordered_json result, std::optional<BrowserWindowError> error);
    BrowserWindowError goneError() const;

    QPointer<QLocalSocket> _socket;
    Clock &_clock;
    BrowserWindowProtocol::LineReader _reader;
    QHash<qint64, std::shared_ptr<Pending>> _pending;
    qint64 _nextId = 1;
    QString _windowId;
    bool _gone = false;
    bool _holdEvents = false;
    QList<nlohmann::ordered_json> _heldEvents;
};

} // namespace movola

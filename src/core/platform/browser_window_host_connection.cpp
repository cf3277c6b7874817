/*
 * Exchanges JSON messages with a host process over a local socket. Outgoing messages get a rising
 * id and an entry in _pending; a reply, a timeout or a disconnect passes through finish(), which
 * takes the entry out, so the first outcome wins. A coroutine in request() sleeps on its entry and
 * is resumed from the event loop. Messages with an "event" key are emitted, or kept in order while
 * events are held.
 */
#include "core/platform/browser_window_host_connection.h"

#include <QCoreApplication>
#include <QLocalSocket>

namespace movola {

namespace {
// Resumes from the event loop, never from inside the socket handler that finished the request:
// the resumed code may well delete this connection.
void resumeLater(std::coroutine_handle<> handle) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}
} // namespace

BrowserWindowHostConnection::BrowserWindowHostConnection(QLocalSocket *socket, Clock &clock, QObject *parent)
    : QObject(parent), _socket(socket), _clock(clock) {
    socket->setParent(this);
    connect(socket, &QLocalSocket::readyRead, this, &BrowserWindowHostConnection::onReadyRead);
    connect(socket, &QLocalSocket::disconnected, this, &BrowserWindowHostConnection::onDisconnected);
    // Bytes that came before the connect above may raise no further readyRead. Reading them is
    // queued so that the creator can connect to eventReceived first.
    if (socket->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(this, &BrowserWindowHostConnection::onReadyRead, Qt::QueuedConnection);
    }
}

BrowserWindowHostConnection::~BrowserWindowHostConnection() {
    _gone = true;
    const auto pending = _pending;
    _pending.clear();
    for (const auto &p : pending) {
        // The waiting coroutines resume after this object is gone. Each shares ownership of its
        // entry and reads the error from there, not from this object.
        p->done = true;
        p->error = goneError();
        if (p->waiter) {
            resumeLater(std::exchange(p->waiter, {}));
        }
    }
    if (_socket) {
        // Slots are cut off first, because abort() would otherwise call onDisconnected() on an
        // object that is being destroyed.
        _socket->disconnect(this);
        _socket->abort();
    }
}

bool BrowserWindowHostConnection::isConnected() const {
    return !_gone && _socket && _socket->state() == QLocalSocket::ConnectedState;
}

BrowserWindowError BrowserWindowHostConnection::goneError() const {
    if (!_windowId.isEmpty()) {
        return BrowserWindowError::missingWindow(_windowId);
    }
    return BrowserWindowError::failure(QStringLiteral("the break window host closed the connection"));
}

qint64 BrowserWindowHostConnection::send(const QString &op, nlohmann::ordered_json arguments,
                                         const std::shared_ptr<Pending> &pending) {
    if (!isConnected()) {
        throw goneError();
    }
    const qint64 id = _nextId++;
    nlohmann::ordered_json message = nlohmann::ordered_json::object();
    message["id"] = id;
    message["op"] = op.toStdString();
    // Arguments are merged next to "id" and "op" at the top level, so an argument with one of
    // those names would replace it. For example, "create" with a width of 1400 goes out as id, op
    // "create", width 1400. Anything but an object is dropped.
    if (arguments.is_object()) {
        for (auto it = arguments.begin(); it != arguments.end(); ++it) {
            message[it.key()] = std::move(it.value());
        }
    }
    _pending.insert(id, pending);
    _socket->write(BrowserWindowProtocol::encode(message));
    return id;
}

QCoro::Task<nlohmann::ordered_json> BrowserWindowHostConnection::request(QString op, nlohmann::ordered_json arguments,
                                                                         std::chrono::milliseconds timeout) {
    auto pending = std::make_shared<Pending>();
    // A throw from send() happens inside the coroutine, so the caller meets it when it awaits the
    // task.
    const qint64 id = send(op, std::move(arguments), pending);
    const QString opName = op;
    // The timer is not cancelled by a reply. The reply removes the id, ids are not reused, and so
    // a late timer finds nothing; a reply after the timeout is ignored in the same way.
    _clock.singleShot(timeout, this, [this, id, opName] {
        if (_pending.contains(id)) {
            finish(
                id, {},
                BrowserWindowError::failure(QString::fromLatin1("no answer from the break window host to ") + opName));
        }
    });
    // This object may have been deleted by the time the coroutine resumes, so only `pending` is
    // used from here on.
    co_await PendingAwaiter{pending.get()};
    if (pending->error) {
        throw *pending->error;
    }
    co_return std::move(pending->result);
}

void BrowserWindowHostConnection::post(const QString &op, nlohmann::ordered_json arguments) {
    auto pending = std::make_shared<Pending>();
    // A posted entry has no timer: it stays in _pending until its reply or the disconnect.
    pending->posted = true;
    send(op, std::move(arguments), pending);
}

void BrowserWindowHostConnection::releaseEvents() {
    _holdEvents = false;
    QPointer<BrowserWindowHostConnection> self(this);
    // The list is moved out before emitting, and the guard is checked before each event because a
    // slot may delete this object.
    const auto held = std::exchange(_heldEvents, {});
    for (const auto &event : held) {
        if (!self) {
            return;
        }
        Q_EMIT eventReceived(event);
    }
}

void BrowserWindowHostConnection::disconnectFromHost() {
    if (_socket) {
        _socket->disconnectFromServer();
    }
}

void BrowserWindowHostConnection::finish(qint64 id, nlohmann::ordered_json result,
                                         std::optional<BrowserWindowError> error) {
    // An unknown id gives a null entry, which covers late and repeated replies.
    const auto pending = _pending.take(id);
    if (!pending) {
        return;
    }
    pending->done = true;
    pending->result = std::move(result);
    pending->error = std::move(error);
    if (pending->posted) {
        if (pending->error) {
            Q_EMIT requestFailed(pending->error->message());
        }
        return;
    }
    // No waiter is set when the outcome comes before the coroutine suspends; `done` then keeps it
    // from suspending at all.
    if (pending->waiter) {
        resumeLater(std::exchange(pending->waiter, {}));
    }
}

void BrowserWindowHostConnection::onReadyRead() {
    QPointer<BrowserWindowHostConnection> self(this);
    // Slots run from inside this loop may delete the object, hence the guard here and before each
    // line.
    while (self && _socket && _socket->bytesAvailable() > 0) {
        const auto lines = _reader.feed(_socket->readAll());
        for (const QByteArray &line : lines) {
            if (!self) {
                return;
            }
            const auto message = BrowserWindowProtocol::decode(line);
            if (!message) {
                continue;
            }
            const auto reply = message->find("reply");
            if (reply != message->end()) {
                if (!reply->is_number_integer()) {
                    continue;
                }
                // A reply without "ok" counts as refused.
                const bool ok = message->value("ok", false);
                if (ok) {
                    finish(reply->get<qint64>(), message->value("result", nlohmann::ordered_json()), std::nullopt);
                } else {
                    const auto error = message->find("error");
                    const QString text = error != message->end() && error->is_string()
                                             ? QString::fromStdString(error->get<std::string>())
                                             : QStringLiteral("the break window host refused the request");
                    finish(reply->get<qint64>(), {}, BrowserWindowError::failure(text));
                }
            } else if (message->contains("event")) {
                // Only events are held. Replies still pass, so a request can complete while events
                // are waiting.
                if (_holdEvents) {
                    _heldEvents.append(*message);
                } else {
                    Q_EMIT eventReceived(*message);
                }
            }
        }
    }
}

void BrowserWindowHostConnection::onDisconnected() {
    if (_gone) {
        return;
    }
    _gone = true;
    // The ids are copied because finish() removes entries and can run slots. _gone is already set,
    // so those slots see isConnected() as false, and `disconnected` comes after the requests have
    // failed.
    const auto ids = _pending.keys();
    for (const qint64 id : ids) {
        finish(id, {}, goneError());
    }
    Q_EMIT disconnected();
}

} // namespace movola

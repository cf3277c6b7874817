/*
 * Plays back scripted replies to HTTP clients over loopback sockets. Bytes gather in a buffer per
 * socket; once a request is whole it is cut out, recorded and answered by the next queued reply,
 * or by the default one when the queue is empty. The reply's mode decides what happens to the
 * connection, and requestReceived follows in each mode, after the reply was written or the
 * connection cut.
 */
#include "raw_http_server.h"

#include "connection_reset.h"

#include <QTcpSocket>

namespace movola::test {

QByteArray RawHttpServer::Request::header(const QByteArray &name) const {
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            return h.second;
        }
    }
    return {};
}

RawHttpServer::RawHttpServer(QObject *parent) : QObject(parent) {
    connect(&_server, &QTcpServer::newConnection, this, &RawHttpServer::onNewConnection);
    // Port 0 lets the system pick a free port, which url() then reads back through port().
    if (!_server.listen(QHostAddress::LocalHost, 0)) {
        qFatal("RawHttpServer: cannot listen");
    }
}

QUrl RawHttpServer::url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void RawHttpServer::onNewConnection() {
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        ++_connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void RawHttpServer::onReadyRead(QTcpSocket *socket) {
    QByteArray &buffer = _buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        // Splitting at the line feed leaves a carriage return on the lines; the trimmed() calls
        // below take it off.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                const QByteArray name = lines[i].left(colon).trimmed();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
                    length = value.toLongLong();
                }
            }
        }
        // With headerEnd 40 and length 10 the request needs 54 bytes. Until then nothing is
        // removed, and the next readyRead parses the headers again.
        if (buffer.size() < headerEnd + 4 + length) {
            return;
        }
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        _requests.append(request);

        const Reply reply = _queued.isEmpty() ? defaultReply : _queued.takeFirst();
        switch (reply.mode) {
        case Mode::Hang:
            break;
        case Mode::Drop:
            // abort() emits disconnected at once, which removes the entry that buffer refers to,
            // so the loop must end here.
            socket->abort();
            Q_EMIT requestReceived();
            return;
        case Mode::Reset:
            resetConnection(socket);
            Q_EMIT requestReceived();
            return;
        case Mode::Answer: {
            QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
            response += "Content-Type: " + reply.contentType + "\r\n";
            for (const QByteArray &header : reply.headers) {
                response += header + "\r\n";
            }
            // The length and the closing header tell the client where the body ends and that the
            // connection won't be reused.
            response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            response += "Connection: close\r\n\r\n" + reply.body;
            socket->write(response);
            socket->disconnectFromHost();
            break;
        }
        }
        Q_EMIT requestReceived();
    }
}

} // namespace movola::test

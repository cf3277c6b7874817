/*
 * Accepts local TCP connections, gathers bytes per socket until a whole HTTP request is in,
 * records it and answers with the scripted step. newConnection wires each socket to onReadyRead,
 * which parses and hands over to respond. The list constructor only wraps its steps in a
 * responder, so both forms share one path. Each answer closes its connection.
 */
#include "scripted_http_server.h"

#include "connection_reset.h"

#include <QTcpSocket>

namespace movola::test {

QByteArray ScriptedHttpServer::Request::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool ScriptedHttpServer::Request::hasHeader(const QByteArray &name) const {
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ScriptedHttpServer::ScriptedHttpServer(QList<Step> steps, QObject *parent)
    : ScriptedHttpServer(
          [steps](const Request &, int index) { return steps.value(std::min<qsizetype>(index, steps.size() - 1)); },
          parent) {}

ScriptedHttpServer::ScriptedHttpServer(Responder responder, QObject *parent)
    : QObject(parent), _responder(std::move(responder)) {
    // Port 0 lets the system pick a free port, which url() reads back.
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = _server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                _buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

QUrl ScriptedHttpServer::url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path));
}

void ScriptedHttpServer::onReadyRead(QTcpSocket *socket) {
    QByteArray &buffer = _buffers[socket];
    buffer += socket->readAll();
    // Data may arrive in pieces, so nothing is consumed until the blank line and then the
    // announced body are in.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines.at(i).left(colon).trimmed();
        const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
        request.headers.append({name, value});
        // Without a Content-Length the body counts as empty.
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    // Taken out before respond(), because an abort there emits disconnected, which removes this
    // buffer and leaves the reference dangling.
    buffer.remove(0, headEnd + 4 + length);
    respond(socket, std::move(request));
}

void ScriptedHttpServer::respond(QTcpSocket *socket, Request request) {
    const int index = static_cast<int>(_requests.size());
    _requests.append(std::move(request));
    const Step step = _responder(_requests.last(), index);
    // Tested before drop, because a reset step has both flags set.
    if (step.reset) {
        movola::test::resetConnection(socket);
        return;
    }
    if (step.drop) {
        socket->abort();
        return;
    }
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(step.status) + " Scripted\r\n";
    if (!step.contentType.isEmpty())
        answer += "Content-Type: " + step.contentType + "\r\n";
    answer += "Content-Length: " + QByteArray::number(step.body.size()) + "\r\nConnection: close\r\n\r\n" + step.body;
    socket->write(answer);
    // Closes only after the pending answer is written.
    socket->disconnectFromHost();
}

} // namespace movola::test

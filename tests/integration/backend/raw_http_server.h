#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace movola::test {

// A bare HTTP/1.1 server on 127.0.0.1 that can also misbehave: answer with any status, drop or
// reset the connection once the request is in, or never answer. Records every request it read whole.
class RawHttpServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Answer, Drop, Reset, Hang };
    struct Reply {
        Mode mode = Mode::Answer;
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body = "{}";
        // Further header lines, each "Name: value".
        QList<QByteArray> headers = {};
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // The value of a header, any case; empty when missing.
        QByteArray header(const QByteArray &name) const;
    };

    explicit RawHttpServer(QObject *parent = nullptr);

    quint16 port() const { return _server.serverPort(); }
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // Replies for the next requests, in order; afterwards `defaultReply` answers.
    void queueReply(const Reply &reply) { _queued.append(reply); }
    Reply defaultReply;

    const QList<Request> &requests() const { return _requests; }
    int connectionCount() const { return _connections; }

Q_SIGNALS:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);

    QTcpServer _server;
    QList<Reply> _queued;
    QList<Request> _requests;
    QHash<QTcpSocket *, QByteArray> _buffers;
    int _connections = 0;
};

} // namespace movola::test

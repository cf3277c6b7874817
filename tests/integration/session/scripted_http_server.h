#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace movola::test {

// An HTTP/1.1 server on 127.0.0.1 for the answers the platform simulator does not give: each
// request gets a scripted step (an answer, or the connection dropped or reset once the request is in).
// Every request is kept byte for byte.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    struct Step {
        bool drop = false;
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        bool reset = false;

        static Step answer(int status, const QByteArray &body, const QByteArray &contentType = "application/json") {
            return Step{false, status, contentType, body};
        }
        static Step dropConnection() { return Step{true, 0, {}, {}}; }
        static Step resetConnection() { return Step{true, 0, {}, {}, true}; }
    };
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    using Responder = std::function<Step(const Request &request, int index)>;

    // Answers each request with the next step; the last step repeats.
    explicit ScriptedHttpServer(QList<Step> steps, QObject *parent = nullptr);
    // Answers each request with what `responder` decides (`index` counts from 0).
    explicit ScriptedHttpServer(Responder responder, QObject *parent = nullptr);

    QUrl url(const QString &path) const;
    const QList<Request> &requests() const { return _requests; }

private:
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, Request request);

    QTcpServer _server;
    Responder _responder;
    QList<Request> _requests;
    QHash<QTcpSocket *, QByteArray> _buffers;
};

} // namespace movola::test

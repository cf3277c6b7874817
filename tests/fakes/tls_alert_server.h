#pragma once

#include <QObject>
#include <QTcpServer>
#include <QUrl>

namespace movola::test {

// A TLS server on 127.0.0.1 that ends every handshake at once: to the client's first message it
// answers with a fatal "handshake failure" alert and closes, as a server that shares no protocol
// or cipher with the client does. No certificate is ever sent.
class TlsAlertServer : public QObject {
    Q_OBJECT
public:
    explicit TlsAlertServer(QObject *parent = nullptr);

    bool isListening() const { return _server.isListening(); }
    QUrl url(const QString &path) const;
    int handshakes() const { return _handshakes; }

private:
    QTcpServer _server;
    int _handshakes = 0;
};

} // namespace movola::test

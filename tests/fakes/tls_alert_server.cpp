/*
 * Listens on a loopback port and answers the first bytes of a connection with a fixed alert, with
 * no TLS library involved. The constructor wires up and starts everything, and url() gives the
 * address to aim a client at.
 */
#include "tls_alert_server.h"

#include <QTcpSocket>

namespace movola::test {

TlsAlertServer::TlsAlertServer(QObject *parent) : QObject(parent) {
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = _server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->readAll();
                ++_handshakes;
                // A TLS record: alert (21), version 3.3, length 2, fatal (2), handshake_failure (40).
                static const char alert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};
                // disconnectFromHost() sends the buffered alert before closing; abort() would
                // discard it.
                socket->write(alert, sizeof alert);
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system pick a free port, which url() reads back.
    _server.listen(QHostAddress::LocalHost, 0);
}

QUrl TlsAlertServer::url(const QString &path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path));
}

} // namespace movola::test

/*
 * Holds a listening socket whose only queue place is taken by its own connection, so later clients
 * get no answer to their handshake. The constructor must listen before it connects the filler, and
 * both sockets stay open until destruction.
 */
#include "stalled_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace movola::test {

StalledListener::StalledListener() {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (_listener < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    // The zeroed address asks for any free port; getsockname writes the chosen one back into it,
    // for url() and for the filler's connect.
    if (::bind(_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(_listener, 0) != 0 ||
        ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        ::close(_listener);
        _listener = -1;
        return;
    }
    _port = ntohs(address.sin_port);
    // One connection fills the queue; it completes at once and is never accepted.
    _filler = ::socket(AF_INET, SOCK_STREAM, 0);
    if (_filler >= 0 && ::connect(_filler, reinterpret_cast<sockaddr *>(&address), size) != 0) {
        ::close(_filler);
        // isReady() then reports false, since the queue was not filled.
        _filler = -1;
    }
}

StalledListener::~StalledListener() {
    if (_filler >= 0)
        ::close(_filler);
    if (_listener >= 0)
        ::close(_listener);
}

QUrl StalledListener::url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path));
}

} // namespace movola::test

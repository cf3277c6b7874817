#pragma once

#include <QTcpSocket>

#include <sys/socket.h>

namespace movola::test {

// Closes `socket` with a reset (RST) instead of an orderly close, as a crashed or hostile peer
// does: a zero linger time makes the kernel drop the connection at once.
inline void resetConnection(QTcpSocket *socket) {
    const linger now{1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    socket->abort();
}

} // namespace movola::test

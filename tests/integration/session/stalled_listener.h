#pragma once

#include <QUrl>

namespace movola::test {

// A port on 127.0.0.1 whose connections never complete: the socket listens with a backlog of
// one that is filled at once and never accepted, so the kernel drops every further handshake
// and a client waits until its own connect timeout.
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener &) = delete;
    StalledListener &operator=(const StalledListener &) = delete;

    bool isReady() const { return _listener >= 0 && _filler >= 0; }
    QUrl url(const QString &path) const;

private:
    int _listener = -1;
    int _filler = -1;
    quint16 _port = 0;
};

} // namespace movola::test

// A stand-in for movola-break-window that speaks the host protocol badly on purpose, to test the
// program's end of it. MOVOLA_FAKE_HOST_MODE chooses how:
//   wrong-token  the hello carries a token other than the one it was started with
//   no-token     the hello carries no token
//   silent       connects and says nothing
//   noisy        a good hello, then answers each request after an over-long line and malformed lines
//   linger       a good hello and plain answers, and it stays after the program dropped the
//                connection, as a host whose shut-down stalls
// What it saw goes, one line each, to the file named by MOVOLA_FAKE_HOST_REPORT: "request:<op>"
// for each request, "disconnected" when the program dropped the connection.
#include "core/platform/browser_window_protocol.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>

#include <nlohmann/json.hpp>

namespace {

void report(const QByteArray &line) {
    QFile file(qEnvironmentVariable("MOVOLA_FAKE_HOST_REPORT"));
    if (file.open(QIODevice::Append)) {
        file.write(line + '\n');
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QByteArray token = qgetenv(movola::BrowserWindowProtocol::kTokenVariable);
    const QString mode = qEnvironmentVariable("MOVOLA_FAKE_HOST_MODE");
    QString server;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QString::fromLatin1(movola::BrowserWindowProtocol::kServerOption));
    if (at >= 0 && at + 1 < args.size()) {
        server = args.at(at + 1);
    }

    QLocalSocket socket;
    movola::BrowserWindowProtocol::LineReader reader;
    QObject::connect(&socket, &QLocalSocket::connected, [&] {
        nlohmann::ordered_json hello = {{"event", "hello"}, {"pid", QCoreApplication::applicationPid()}};
        if (mode == QLatin1String("wrong-token")) {
            hello["token"] = std::string(static_cast<size_t>(token.size()), '0');
        } else if (mode != QLatin1String("no-token") && mode != QLatin1String("silent")) {
            hello["token"] = token.toStdString();
        }
        if (mode != QLatin1String("silent")) {
            socket.write(movola::BrowserWindowProtocol::encode(hello));
        }
    });
    QObject::connect(&socket, &QLocalSocket::readyRead, [&] {
        for (const QByteArray &line : reader.feed(socket.readAll())) {
            const auto request = movola::BrowserWindowProtocol::decode(line);
            if (!request || !request->contains("id")) {
                continue;
            }
            const std::string op = request->value("op", std::string());
            report("request:" + QByteArray::fromStdString(op));
            if (mode == QLatin1String("linger")) {
                socket.write(movola::BrowserWindowProtocol::encode(
                    {{"reply", request->at("id")}, {"ok", true}, {"result", op == "availability"}}));
                continue;
            }
            // Before the answer: a line longer than the program takes, text that is no JSON, JSON
            // that is no object, a reply with an id that is no integer and one to a request never sent.
            socket.write(QByteArray(movola::BrowserWindowProtocol::kMaxLineBytes + 1, 'a') + '\n');
            socket.write("not json\n[1,2]\n{\"reply\":\"1\",\"ok\":true}\n{\"reply\":999999,\"ok\":true}\n");
            socket.write(movola::BrowserWindowProtocol::encode(
                {{"reply", request->at("id")}, {"ok", true}, {"result", op == "availability"}}));
        }
    });
    QObject::connect(&socket, &QLocalSocket::disconnected, [&] {
        report("disconnected");
        if (mode != QLatin1String("linger")) {
            QCoreApplication::quit();
        }
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, [&](QLocalSocket::LocalSocketError) {
        if (socket.state() != QLocalSocket::ConnectedState) {
            QCoreApplication::quit();
        }
    });
    socket.connectToServer(server);
    return app.exec();
}

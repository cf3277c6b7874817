#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <nlohmann/json.hpp>

namespace movola::platformsim {

// One answer of a simulated service, written to the socket by the server (at once or after a
// delay).
class HttpReply {
public:
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Sent without Content-Length: the body ends when the server closes the connection.
    bool withoutContentLength = false;
    int delayMs = 0;
    // What the service found while checking the request (credentials, token, key); recorded with
    // the request, never sent.
    nlohmann::ordered_json checks = nlohmann::ordered_json::object();

    static HttpReply json(int status, const nlohmann::ordered_json &value);
    static HttpReply text(int status, const QByteArray &text,
                          const QByteArray &contentType = "text/plain; charset=utf-8");
    static HttpReply empty(int status);
    // {"message": text} — the platform's usual error body.
    static HttpReply message(int status, const QString &text);

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.append(qMakePair(name, value)); }

    QByteArray serialize() const;
    static QByteArray reasonPhrase(int status);
};

} // namespace movola::platformsim

/*
 * Builds replies and turns them into the bytes of an HTTP/1.1 response. The factories fill in
 * status, type and body, and callers may then add headers or flags before serialize() puts
 * everything together. The delay and the checks are not part of those bytes.
 */
#include "http_reply.h"

#include <QString>

namespace movola::platformsim {

HttpReply HttpReply::json(int status, const nlohmann::ordered_json &value) {
    HttpReply reply;
    reply.status = status;
    reply.contentType = "application/json; charset=utf-8";
    // dump() throws on strings that are not valid UTF-8, so texts must be converted first, as
    // message() does with toStdString().
    reply.body = QByteArray::fromStdString(value.dump());
    return reply;
}

HttpReply HttpReply::text(int status, const QByteArray &text, const QByteArray &contentType) {
    HttpReply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = text;
    return reply;
}

HttpReply HttpReply::empty(int status) {
    HttpReply reply;
    reply.status = status;
    return reply;
}

HttpReply HttpReply::message(int status, const QString &text) {
    nlohmann::ordered_json body;
    body["message"] = text.toStdString();
    return json(status, body);
}

QByteArray HttpReply::reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // Codes not listed still get a phrase, so the status line keeps its usual three parts.
    default:
        return "Status";
    }
}

QByteArray HttpReply::serialize() const {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    out += "Server: movola-platform-sim\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    // Without a length the client can find the end of the body only by the connection closing,
    // hence the header. Otherwise the length counts bytes, not characters: "Método" is 7.
    if (withoutContentLength)
        out += "Connection: close\r\n";
    else
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

} // namespace movola::platformsim

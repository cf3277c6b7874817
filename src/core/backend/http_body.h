#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <variant>

namespace movola {

// A request or response body: absent, decoded JSON (a map, a list or a scalar), or plain text.
class HttpBody {
public:
    HttpBody() = default;
    HttpBody(nlohmann::ordered_json json) : _value(std::move(json)) {}
    HttpBody(QString text) : _value(std::move(text)) {}

    bool isAbsent() const { return std::holds_alternative<std::monostate>(_value); }
    bool isJson() const { return std::holds_alternative<nlohmann::ordered_json>(_value); }
    bool isText() const { return std::holds_alternative<QString>(_value); }
    bool isMap() const { return isJson() && json().is_object(); }
    bool isList() const { return isJson() && json().is_array(); }

    // Only valid for the matching kind.
    const nlohmann::ordered_json &json() const { return std::get<nlohmann::ordered_json>(_value); }
    const QString &text() const { return std::get<QString>(_value); }

    // The body as one text: the text itself, JSON text for JSON, empty when absent.
    QString toString() const;
    // The name of the body's type as log lines and messages print it ("Map<String, dynamic>",
    // "List<dynamic>", "String", "int", "double", "bool", "Null").
    QString typeName() const;
    // Bytes to send: UTF-8 of the text form.
    QByteArray encode() const { return toString().toUtf8(); }

    // A received body by its content type: JSON types are decoded (null and an empty body become
    // absent; a body that does not parse is kept as text), everything else is text in the
    // declared charset (UTF-8 when none or unknown).
    static HttpBody decode(const QByteArray &bytes, const QString &contentType);
    static bool isJsonContentType(const QString &contentType);

    friend bool operator==(const HttpBody &, const HttpBody &) = default;

private:
    std::variant<std::monostate, nlohmann::ordered_json, QString> _value;
};

} // namespace movola

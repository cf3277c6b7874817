/*
 * Turns received bytes into a body of one of three kinds, and a body back into text. The content
 * type decides whether JSON parsing is tried, and bytes that fail to parse fall back to the same
 * charset decoding as plain text. No input is reported as an error; the caller sees the outcome
 * from the kind of body.
 */
#include "core/backend/http_body.h"

#include "core/platform/json_text.h"
#include "core/platform/outside_json.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace movola {

namespace {

QString mimeType(const QString &contentType) {
    // Drops the parameters, so "Application/JSON; charset=utf-8" gives "application/json".
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

QString charset(const QString &contentType) {
    // The name ends at a quote, a semicolon or a space, so both charset=utf-8 and charset="utf-8"
    // give utf-8.
    static const QRegularExpression re(QStringLiteral(R"(;\s*charset\s*=\s*"?([^";\s]+))"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto match = re.match(contentType);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString decodeText(const QByteArray &bytes, const QString &contentType) {
    const QString name = charset(contentType);
    if (!name.isEmpty()) {
        QStringDecoder decoder(name.toLatin1().constData());
        if (decoder.isValid()) {
            return decoder.decode(bytes);
        }
    }
    return QString::fromUtf8(bytes);
}

} // namespace

QString HttpBody::toString() const {
    if (isText()) {
        return text();
    }
    if (isJson()) {
        return JsonText::compact(json());
    }
    return {};
}

QString HttpBody::typeName() const {
    if (isAbsent())
        return QStringLiteral("Null");
    if (isText())
        return QStringLiteral("String");
    const auto &value = json();
    if (value.is_object())
        return QStringLiteral("Map<String, dynamic>");
    if (value.is_array())
        return QStringLiteral("List<dynamic>");
    if (value.is_string())
        return QStringLiteral("String");
    if (value.is_boolean())
        return QStringLiteral("bool");
    // Must come before is_number, which also accepts floats and would name 1.5 an "int".
    if (value.is_number_float())
        return QStringLiteral("double");
    if (value.is_number())
        return QStringLiteral("int");
    return QStringLiteral("Null");
}

bool HttpBody::isJsonContentType(const QString &contentType) {
    const QString mime = mimeType(contentType);
    // Accepts structured types such as "application/problem+json".
    return mime == QLatin1String("application/json") || mime == QLatin1String("text/json") ||
           (mime.contains(QLatin1Char('/')) && mime.endsWith(QLatin1String("+json")));
}

HttpBody HttpBody::decode(const QByteArray &bytes, const QString &contentType) {
    if (!isJsonContentType(contentType)) {
        return HttpBody(decodeText(bytes, contentType));
    }
    // Tested before parsing, since empty input is not valid JSON and would otherwise end up as an
    // empty text instead of an absent body.
    if (bytes.trimmed().isEmpty()) {
        return {};
    }
    auto parsed = OutsideJson::parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (parsed.is_discarded()) {
        return HttpBody(decodeText(bytes, contentType));
    }
    // A JSON null becomes absent, so callers need only isAbsent to detect that there is no value.
    if (parsed.is_null()) {
        return {};
    }
    return HttpBody(std::move(parsed));
}

} // namespace movola

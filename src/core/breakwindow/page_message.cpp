/*
 * Sorts a text from the page into a type and, for JSON objects, a record. Text that fits no form
 * yields an empty message instead of an error.
 */
#include "core/breakwindow/page_message.h"

#include "core/platform/outside_json.h"

namespace movola {

PageMessage PageMessage::parse(const QString &text) {
    PageMessage message;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return message;
    }
    const std::string utf8 = trimmed.toStdString();
    auto value = OutsideJson::parse(utf8);
    if (value.is_discarded()) {
        // The bare word is not valid JSON, so it is looked for here; a quoted "logout" takes the
        // string branch below.
        if (trimmed.compare(QLatin1String("logout"), Qt::CaseInsensitive) == 0) {
            message._type = QStringLiteral("logout");
        }
        return message;
    }
    if (value.is_object()) {
        const auto type = value.find("type");
        if (type != value.end() && type->is_string()) {
            message._type = QString::fromStdString(type->get<std::string>());
        }
        // Moved only after the type was copied out, because the iterator points into value.
        message._record = std::move(value);
    } else if (value.is_string()) {
        message._type = QString::fromStdString(value.get<std::string>());
    }
    return message;
}

QString PageMessage::normalizedType() const {
    return _type ? _type->trimmed().toUpper() : QString();
}

} // namespace movola

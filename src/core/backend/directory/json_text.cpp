/*
 * Renders JSON values as text and names the type of a body for messages and logs.
 */
#include "core/backend/directory/json_text.h"

namespace movola {

QString JsonText::of(const nlohmann::ordered_json &value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Indent -1 gives the compact form, and the replace handler substitutes invalid UTF-8, where
    // the default handler would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QString JsonText::typeName(const HttpBody &body) {
    if (body.isAbsent())
        return QStringLiteral("Null");
    if (body.isText())
        return QStringLiteral("String");
    // Absent and text bodies have been dealt with above, so json() is asked only for what remains.
    const auto &json = body.json();
    if (json.is_object())
        return QStringLiteral("Map<String, dynamic>");
    if (json.is_array())
        return QStringLiteral("List<dynamic>");
    if (json.is_string())
        return QStringLiteral("String");
    if (json.is_boolean())
        return QStringLiteral("bool");
    // Must come before is_number(), which is true for reals as well: 1.5 gives "double" and 1
    // gives "int".
    if (json.is_number_float())
        return QStringLiteral("double");
    if (json.is_number())
        return QStringLiteral("int");
    return QStringLiteral("Null");
}

} // namespace movola

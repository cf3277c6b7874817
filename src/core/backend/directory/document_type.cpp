/*
 * Reads one directory entry from JSON and offers it as a dropdown option, refusing an entry in
 * which any of the three members is missing or not a string.
 */
#include "core/backend/directory/document_type.h"

#include "core/backend/directory/response_format_error.h"
#include "core/platform/json_text.h"

namespace movola {

DocumentType DocumentType::fromJson(const nlohmann::ordered_json &json) {
    const auto text = [&json](const char *member) {
        // A value that is not an object yields end() too, so an array or null fails with the same
        // message as a missing member. An empty string passes.
        const auto it = json.is_object() ? json.find(member) : json.end();
        if (it == json.end() || !it->is_string()) {
            throw ResponseFormatError(QStringLiteral("Formato de tipo de documento inválido (%1): %2")
                                          .arg(QLatin1String(member), JsonText::of(json)));
        }
        return QString::fromStdString(it->get<std::string>());
    };
    DocumentType type;
    type.id = text("id");
    type.name = text("name");
    type.description = text("description");
    return type;
}

QVariantMap DocumentType::toDropdownFormat() const {
    return {{QStringLiteral("value"), name}, {QStringLiteral("label"), description}};
}

} // namespace movola

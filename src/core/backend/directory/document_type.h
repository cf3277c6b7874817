#pragma once

#include <QString>
#include <QVariantMap>

#include <nlohmann/json.hpp>

namespace movola {

// One entry of the document-type directory. `name` is the code sent to the backend as the
// document type; `description` is the label the user sees.
struct DocumentType {
    QString id;
    QString name;
    QString description;

    // An object whose "id", "name" and "description" are all strings; throws ResponseFormatError.
    static DocumentType fromJson(const nlohmann::ordered_json &json);
    // {"value": name, "label": description}
    QVariantMap toDropdownFormat() const;

    friend bool operator==(const DocumentType &, const DocumentType &) = default;
};

} // namespace movola

#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace movola {

// An organisation a person belongs to. The directory answers either "id"/"name" or the older
// "nit"/"nombre" (or "organizationId"/"organizationName"); values are kept as they come.
struct Organization {
    QString id;
    QString name;

    // id: the first of "id", "nit", "organizationId" that is present and not null, as text; name
    // likewise from "name", "nombre", "organizationName". Both must be non-empty, otherwise throws
    // ResponseFormatError "Formato de organización inválido: <object>".
    static Organization fromJson(const nlohmann::ordered_json &json);
    // {"id": id, "name": name}
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const Organization &, const Organization &) = default;
};

} // namespace movola

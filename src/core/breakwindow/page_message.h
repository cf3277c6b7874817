#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace movola {

// A text posted by the break page, read in one of three forms: a JSON object (its "type"
// member when that is a string; the object is the record), a JSON string (the string is the
// type; no record) or the plain word logout in any letter case. Anything else has no type.
class PageMessage {
public:
    static PageMessage parse(const QString &text);

    const std::optional<QString> &type() const { return _type; }
    // The whole JSON object, for the object form only.
    const std::optional<nlohmann::ordered_json> &record() const { return _record; }
    // The type trimmed and upper-cased, empty without a type.
    QString normalizedType() const;

private:
    std::optional<QString> _type;
    std::optional<nlohmann::ordered_json> _record;
};

} // namespace movola

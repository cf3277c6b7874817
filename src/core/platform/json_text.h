#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace movola {

// JSON values as text for messages, logs and bodies; invalid UTF-8 inside is replaced, never
// thrown about.
struct JsonText {
    // Compact JSON text ({"a":1}).
    static QString compact(const nlohmann::ordered_json &value) {
        return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    // A string as it is, anything else in its compact JSON form.
    static QString of(const nlohmann::ordered_json &value) {
        return value.is_string() ? QString::fromStdString(value.get<std::string>()) : compact(value);
    }
};

} // namespace movola

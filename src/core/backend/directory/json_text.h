#pragma once

#include "core/backend/http_body.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace movola {

// Small helpers for reading the directory and token answers.
struct JsonText {
    // A JSON value as text: a string as it is, anything else in its compact JSON form.
    static QString of(const nlohmann::ordered_json &value);
    // The name of a body's type as the log lines and messages print it ("Map<String, dynamic>",
    // "List<dynamic>", "String", "int", "double", "bool", "Null").
    static QString typeName(const HttpBody &body);
};

} // namespace movola

#pragma once

#include <QVariant>

#include <nlohmann/json.hpp>

namespace movola {

// The result of a page script as JSON: whole numbers become integers, other numbers reals;
// values that JSON cannot carry become null.
class VariantJson {
public:
    static nlohmann::ordered_json toJson(const QVariant &value, int depth = 0);
};

} // namespace movola

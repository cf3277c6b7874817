/*
 * Converts a script's result to JSON, calling itself for the items of lists and maps.
 */
#include "variant_json.h"

#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace movola {

nlohmann::ordered_json VariantJson::toJson(const QVariant &value, int depth) {
    // Anything nested deeper than 64 levels becomes null, which bounds the recursion.
    if (depth > 64 || !value.isValid() || value.isNull()) {
        return nullptr;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no form for NaN or infinity.
        if (!std::isfinite(d)) {
            return nullptr;
        }
        // Scripts have one number type for both kinds, so 3.0 goes out as 3 while 2.5 stays a
        // double. The limit lies just under 2^53, up to which a double holds every integer
        // exactly, and keeps the cast within range.
        if (d == std::floor(d) && std::fabs(d) < 9.0e15) {
            return static_cast<qint64>(d);
        }
        return d;
    }
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QVariantList: {
        auto array = nlohmann::ordered_json::array();
        for (const QVariant &item : value.toList()) {
            array.push_back(toJson(item, depth + 1));
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        auto object = nlohmann::ordered_json::object();
        const QVariantMap map = value.toMap();
        // A QVariantMap is sorted by key, so the members come out in that order.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            object[it.key().toStdString()] = toJson(it.value(), depth + 1);
        }
        return object;
    }
    default:
        return value.canConvert<QString>() ? nlohmann::ordered_json(value.toString().toStdString())
                                           : nlohmann::ordered_json(nullptr);
    }
}

} // namespace movola

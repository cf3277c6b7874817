/*
 * Converts one weekday window between its value type and JSON, with a strict reader and a lenient
 * one. Both demand an object first, then pull the three members by the names in one shared table,
 * which the writer uses as well. Day names and times pass through as plain text; their format is
 * not checked here.
 */
#include "core/scheduling/day_preference.h"

#include "core/scheduling/preferences_format_error.h"

#include <QHashFunctions>

namespace movola {

namespace {

// The index is the contract: 0 is the day, 1 the start and 2 the end, in the writer and in both
// readers.
constexpr const char *kMembers[] = {"dayOfWeek", "reminderStartTime", "reminderEndTime"};

QString strictString(const nlohmann::ordered_json &json, const char *member) {
    const auto it = json.find(member);
    if (it == json.end() || !it->is_string()) {
        throw PreferencesFormatError(QStringLiteral("DayPreference: \"") + QLatin1String(member) +
                                     QStringLiteral("\" debe ser un texto"));
    }
    return QString::fromStdString(it->get<std::string>());
}

// Null and absent both become an empty string, so an object holding only dayOfWeek "MONDAY" gives
// MONDAY with empty times, while a number such as 8 still throws.
QString lenientString(const nlohmann::ordered_json &json, const char *member) {
    const auto it = json.find(member);
    if (it == json.end() || it->is_null()) {
        return QString();
    }
    if (!it->is_string()) {
        throw PreferencesFormatError(QStringLiteral("DayPreference: \"") + QLatin1String(member) +
                                     QStringLiteral("\" debe ser un texto"));
    }
    return QString::fromStdString(it->get<std::string>());
}

// Must run before the member lookups: find() on a non-object gives end(), which the lenient reader
// would take for three empty fields.
void requireObject(const nlohmann::ordered_json &json) {
    if (!json.is_object()) {
        throw PreferencesFormatError(QStringLiteral("DayPreference: se esperaba un objeto"));
    }
}

} // namespace

DayPreference::DayPreference(QString dayOfWeek, QString reminderStartTime, QString reminderEndTime)
    : _dayOfWeek(std::move(dayOfWeek)), _reminderStartTime(std::move(reminderStartTime)),
      _reminderEndTime(std::move(reminderEndTime)) {}

// A given empty string replaces the field; only nullopt keeps the present value.
DayPreference DayPreference::copyWith(std::optional<QString> dayOfWeek, std::optional<QString> reminderStartTime,
                                      std::optional<QString> reminderEndTime) const {
    return DayPreference(dayOfWeek.value_or(_dayOfWeek), reminderStartTime.value_or(_reminderStartTime),
                         reminderEndTime.value_or(_reminderEndTime));
}

QString DayPreference::toString() const {
    return QStringLiteral("DayPreference(dayOfWeek: ") + _dayOfWeek + QStringLiteral(", reminderStartTime: ") +
           _reminderStartTime + QStringLiteral(", reminderEndTime: ") + _reminderEndTime + QLatin1Char(')');
}

nlohmann::ordered_json DayPreference::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[kMembers[0]] = _dayOfWeek.toStdString();
    json[kMembers[1]] = _reminderStartTime.toStdString();
    json[kMembers[2]] = _reminderEndTime.toStdString();
    return json;
}

DayPreference DayPreference::fromJson(const nlohmann::ordered_json &json) {
    requireObject(json);
    return DayPreference(strictString(json, kMembers[0]), strictString(json, kMembers[1]),
                         strictString(json, kMembers[2]));
}

DayPreference DayPreference::fromLoginJson(const nlohmann::ordered_json &json) {
    requireObject(json);
    return DayPreference(lenientString(json, kMembers[0]), lenientString(json, kMembers[1]),
                         lenientString(json, kMembers[2]));
}

// Mixes the same three fields that operator== compares, so equal values hash alike under one seed.
size_t qHash(const DayPreference &value, size_t seed) noexcept {
    return qHashMulti(seed, value.dayOfWeek(), value.reminderStartTime(), value.reminderEndTime());
}

} // namespace movola

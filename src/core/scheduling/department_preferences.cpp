/*
 * Holds a department's break period, interval and weekday windows, and converts them to and from
 * JSON. For a login answer, one function first locates the preferences object in the response, and
 * the lenient reader then turns that object into a value, filling gaps with defaults. The strict
 * reader takes the shape the writer produces and fills in nothing. Both readers leave each list
 * element to the matching DayPreference reader, whose errors pass through unchanged.
 */
#include "core/scheduling/department_preferences.h"

#include "core/platform/json_text.h"
#include "core/scheduling/preferences_format_error.h"

#include <QHashFunctions>

#include <cmath>
#include <limits>

namespace movola {

namespace {

using Json = nlohmann::ordered_json;

// Returns the error instead of throwing it, so the throw stands in the caller and visibly ends a
// path that has no value to return.
PreferencesFormatError memberError(const char *member, const char *expected) {
    return PreferencesFormatError(QStringLiteral("DepartmentPreferences: \"") + QLatin1String(member) +
                                  QStringLiteral("\" debe ser ") + QLatin1String(expected));
}

QString strictString(const Json &json, const char *member) {
    const auto it = json.find(member);
    if (it == json.end() || !it->is_string()) {
        throw memberError(member, "un texto");
    }
    return QString::fromStdString(it->get<std::string>());
}

// Takes a JSON number that fits and cuts fractions toward zero, so 45.9 gives 45 and -1.5 gives
// -1. An absent member, null or a string falls through to the throw at the end. Zero and negative
// values are accepted.
qint64 strictInterval(const Json &json) {
    const char *member = "reminderIntervalMinutes";
    const auto it = json.find(member);
    if (it != json.end()) {
        // is_number_integer() is also true for unsigned values, hence the second test. The parser
        // stores non-negative integers as unsigned, so a parsed 45 takes the next branch and a
        // parsed -45 this one.
        if (it->is_number_integer() && !it->is_number_unsigned()) {
            return it->get<qint64>();
        }
        // A larger value would turn negative in the cast; it matches no later branch either and
        // ends at the throw.
        if (it->is_number_unsigned() && it->get<quint64>() <= quint64(std::numeric_limits<qint64>::max())) {
            return static_cast<qint64>(it->get<quint64>());
        }
        if (it->is_number_float()) {
            const double truncated = std::trunc(it->get<double>());
            // Outside this range the conversion to an integer is undefined.
            if (truncated >= -9.2e18 && truncated <= 9.2e18) {
                return static_cast<qint64>(truncated);
            }
        }
    }
    throw memberError(member, "un número entero");
}

// nullopt stands for absent or null only. An empty string counts as present, so the caller's
// default does not replace it.
std::optional<QString> lenientString(const Json &json, const char *member) {
    const auto it = json.find(member);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw memberError(member, "un texto");
    }
    return QString::fromStdString(it->get<std::string>());
}

// Never refuses a value: whatever cannot be read as a whole number gives the default. Unlike the
// strict reader it does not cut fractions, so 45.9 gives the default here. Zero and negative
// integers pass unchanged.
qint64 lenientInterval(const Json &json) {
    const auto it = json.find("reminderIntervalMinutes");
    if (it == json.end()) {
        return DepartmentPreferences::kDefaultIntervalMinutes;
    }
    if (it->is_number_integer() && !it->is_number_unsigned()) {
        return it->get<qint64>();
    }
    if (it->is_number_unsigned() && it->get<quint64>() <= quint64(std::numeric_limits<qint64>::max())) {
        return static_cast<qint64>(it->get<quint64>());
    }
    if (it->is_string()) {
        bool ok = false;
        // Surrounding blanks are dropped, so " 45 " gives 45, while "45.5" and an empty text fail
        // to parse and give the default.
        const qint64 parsed = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok, 10);
        return ok ? parsed : DepartmentPreferences::kDefaultIntervalMinutes;
    }
    return DepartmentPreferences::kDefaultIntervalMinutes;
}

// The text carries no UTC offset, so it names the right instant only when read back in the same
// time zone.
QString isoLocal(const QDateTime &dateTime) {
    return dateTime.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

DepartmentPreferences::DepartmentPreferences(QString reminderStartDate, QString reminderEndDate,
                                             qint64 reminderIntervalMinutes, QList<DayPreference> dayPreferences)
    : _reminderStartDate(std::move(reminderStartDate)), _reminderEndDate(std::move(reminderEndDate)),
      _reminderIntervalMinutes(reminderIntervalMinutes), _dayPreferences(std::move(dayPreferences)) {}

// A given list replaces the whole present one; days are not merged.
DepartmentPreferences DepartmentPreferences::copyWith(std::optional<QString> reminderStartDate,
                                                      std::optional<QString> reminderEndDate,
                                                      std::optional<qint64> reminderIntervalMinutes,
                                                      std::optional<QList<DayPreference>> dayPreferences) const {
    return DepartmentPreferences(
        reminderStartDate.value_or(_reminderStartDate), reminderEndDate.value_or(_reminderEndDate),
        reminderIntervalMinutes.value_or(_reminderIntervalMinutes), dayPreferences.value_or(_dayPreferences));
}

QString DepartmentPreferences::toString() const {
    QStringList days;
    for (const DayPreference &day : _dayPreferences) {
        days.append(day.toString());
    }
    return QStringLiteral("DepartmentPreferences(reminderStartDate: ") + _reminderStartDate +
           QStringLiteral(", reminderEndDate: ") + _reminderEndDate + QStringLiteral(", reminderIntervalMinutes: ") +
           QString::number(_reminderIntervalMinutes) + QStringLiteral(", dayPreferences: [") +
           days.join(QStringLiteral(", ")) + QStringLiteral("])");
}

nlohmann::ordered_json DepartmentPreferences::toJson() const {
    Json days = Json::array();
    for (const DayPreference &day : _dayPreferences) {
        days.push_back(day.toJson());
    }
    Json json = Json::object();
    json["reminderStartDate"] = _reminderStartDate.toStdString();
    json["reminderEndDate"] = _reminderEndDate.toStdString();
    // Stored as a signed number here, but it comes back unsigned once the text is parsed, which is
    // why the strict reader accepts both kinds.
    json["reminderIntervalMinutes"] = _reminderIntervalMinutes;
    json["dayPreferences"] = std::move(days);
    return json;
}

QString DepartmentPreferences::toJsonText() const {
    return JsonText::compact(toJson());
}

// All or nothing: one bad member or one bad day throws and no partial value results. An empty day
// list is accepted.
DepartmentPreferences DepartmentPreferences::fromJson(const nlohmann::ordered_json &json) {
    if (!json.is_object()) {
        throw PreferencesFormatError(QStringLiteral("DepartmentPreferences: se esperaba un objeto"));
    }
    const QString start = strictString(json, "reminderStartDate");
    const QString end = strictString(json, "reminderEndDate");
    const qint64 interval = strictInterval(json);
    const auto days = json.find("dayPreferences");
    if (days == json.end() || !days->is_array()) {
        throw memberError("dayPreferences", "una lista");
    }
    QList<DayPreference> dayPreferences;
    for (const Json &day : *days) {
        dayPreferences.append(DayPreference::fromJson(day));
    }
    return DepartmentPreferences(start, end, interval, std::move(dayPreferences));
}

// `now` matters only for dates that are absent or null; a date that is present is kept as text
// without being parsed.
DepartmentPreferences DepartmentPreferences::fromLoginJson(const nlohmann::ordered_json &preferences,
                                                           const QDateTime &now) {
    if (!preferences.is_object()) {
        throw PreferencesFormatError(QStringLiteral("Formato inesperado para preferencias: ") +
                                     JsonText::of(preferences));
    }
    const QString start = lenientString(preferences, "reminderStartDate").value_or(isoLocal(now));
    // The default end is counted from `now`, even when the answer supplies its own start.
    const QString end =
        lenientString(preferences, "reminderEndDate").value_or(isoLocal(now.addSecs(kDefaultPeriodSeconds)));
    QList<DayPreference> dayPreferences;
    const auto days = preferences.find("dayPreferences");
    // Absent or null days leave the list empty, while another non-list value throws.
    if (days != preferences.end() && !days->is_null()) {
        if (!days->is_array()) {
            throw memberError("dayPreferences", "una lista");
        }
        for (const Json &day : *days) {
            dayPreferences.append(DayPreference::fromLoginJson(day));
        }
    }
    return DepartmentPreferences(start, end, lenientInterval(preferences), std::move(dayPreferences));
}

// The result refers into `response`, so the response must outlive it. The first non-null member
// wins: a null "preferences" falls back to "departmentPreferences", but a "preferences" of 5 ends
// the search and is then refused as a non-object.
const nlohmann::ordered_json &DepartmentPreferences::preferencesObjectOf(const nlohmann::ordered_json &response) {
    const Json *found = nullptr;
    if (response.is_object()) {
        for (const char *member : {"preferences", "departmentPreferences"}) {
            const auto it = response.find(member);
            if (it != response.end() && !it->is_null()) {
                found = &*it;
                break;
            }
        }
    }
    if (!found) {
        throw PreferencesFormatError(QStringLiteral("Respuesta sin preferencias de departamento"));
    }
    if (!found->is_object()) {
        throw PreferencesFormatError(QStringLiteral("Formato inesperado para preferencias: ") + JsonText::of(*found));
    }
    return *found;
}

// Each day is hashed with the result so far as its seed, so the order of the days counts as well
// as their content.
size_t qHash(const DepartmentPreferences &value, size_t seed) noexcept {
    size_t hash = qHashMulti(seed, value.reminderStartDate(), value.reminderEndDate(), value.reminderIntervalMinutes());
    for (const DayPreference &day : value.dayPreferences()) {
        hash = qHashMulti(hash, day);
    }
    return hash;
}

} // namespace movola

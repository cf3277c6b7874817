#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace movola {

// One weekday's break window as the department sets it: an English day name (any letter case)
// and the local wall-clock start and end ("HH:mm", further ":"-parts ignored). Fields may be empty.
class DayPreference {
public:
    DayPreference() = default;
    DayPreference(QString dayOfWeek, QString reminderStartTime, QString reminderEndTime);

    const QString &dayOfWeek() const { return _dayOfWeek; }
    const QString &reminderStartTime() const { return _reminderStartTime; }
    const QString &reminderEndTime() const { return _reminderEndTime; }

    DayPreference copyWith(std::optional<QString> dayOfWeek = std::nullopt,
                           std::optional<QString> reminderStartTime = std::nullopt,
                           std::optional<QString> reminderEndTime = std::nullopt) const;

    bool operator==(const DayPreference &other) const = default;
    // "DayPreference(dayOfWeek: MONDAY, reminderStartTime: 08:00, reminderEndTime: 10:00)"
    QString toString() const;

    // {"dayOfWeek", "reminderStartTime", "reminderEndTime"}, in this order.
    nlohmann::ordered_json toJson() const;
    // Strict: an object whose three members are strings. Throws PreferencesFormatError.
    static DayPreference fromJson(const nlohmann::ordered_json &json);
    // The login answer's element: an object; absent or null members read as "", any other
    // non-string refuses it. Throws PreferencesFormatError.
    static DayPreference fromLoginJson(const nlohmann::ordered_json &json);

private:
    QString _dayOfWeek;
    QString _reminderStartTime;
    QString _reminderEndTime;
};

size_t qHash(const DayPreference &value, size_t seed = 0) noexcept;

} // namespace movola

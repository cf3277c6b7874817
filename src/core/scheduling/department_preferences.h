#pragma once

#include "core/scheduling/day_preference.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace movola {

// The break preferences of the user's department, as the platform sends them at login: the
// reminder period (carried and logged, not used for the agenda), one interval for every day, and
// one window per weekday that has breaks (the first entry for a day wins).
class DepartmentPreferences {
public:
    // An interval below 1 minute means this many when the agenda is computed.
    static constexpr qint64 kDefaultIntervalMinutes = 30;
    // The login answer's period end when the answer leaves it out: 30 days after now.
    static constexpr qint64 kDefaultPeriodSeconds = 30 * 24 * 60 * 60;

    DepartmentPreferences() = default;
    DepartmentPreferences(QString reminderStartDate, QString reminderEndDate, qint64 reminderIntervalMinutes,
                          QList<DayPreference> dayPreferences);

    const QString &reminderStartDate() const { return _reminderStartDate; }
    const QString &reminderEndDate() const { return _reminderEndDate; }
    qint64 reminderIntervalMinutes() const { return _reminderIntervalMinutes; }
    const QList<DayPreference> &dayPreferences() const { return _dayPreferences; }

    DepartmentPreferences copyWith(std::optional<QString> reminderStartDate = std::nullopt,
                                   std::optional<QString> reminderEndDate = std::nullopt,
                                   std::optional<qint64> reminderIntervalMinutes = std::nullopt,
                                   std::optional<QList<DayPreference>> dayPreferences = std::nullopt) const;

    bool operator==(const DepartmentPreferences &other) const = default;
    // "DepartmentPreferences(reminderStartDate: …, reminderEndDate: …, reminderIntervalMinutes: 30,
    //  dayPreferences: [DayPreference(…), …])"
    QString toString() const;

    // The persisted form: reminderStartDate, reminderEndDate, reminderIntervalMinutes (integer),
    // dayPreferences, in this order.
    nlohmann::ordered_json toJson() const;
    QString toJsonText() const;
    // Strict reading of the persisted form; a real interval is truncated toward zero. Throws
    // PreferencesFormatError on any other shape.
    static DepartmentPreferences fromJson(const nlohmann::ordered_json &json);

    // Lenient reading of the login answer's preferences object: missing dates default to `now`
    // and `now` + 30 days (local ISO 8601 without offset), a missing day list to none, an interval
    // that is not an integer (or a string of one) to 30. A member of the wrong JSON type refuses
    // the whole object. Throws PreferencesFormatError.
    static DepartmentPreferences fromLoginJson(const nlohmann::ordered_json &preferences, const QDateTime &now);
    // The preferences object of a login answer: "preferences", else "departmentPreferences".
    // Throws PreferencesFormatError "Respuesta sin preferencias de departamento" when neither is
    // there, "Formato inesperado para preferencias: <value>" when it is not an object.
    static const nlohmann::ordered_json &preferencesObjectOf(const nlohmann::ordered_json &response);

private:
    QString _reminderStartDate;
    QString _reminderEndDate;
    qint64 _reminderIntervalMinutes = kDefaultIntervalMinutes;
    QList<DayPreference> _dayPreferences;
};

size_t qHash(const DepartmentPreferences &value, size_t seed = 0) noexcept;

} // namespace movola

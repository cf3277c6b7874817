/*
 * Builds the JSON preferences for one login: a 30-day date range, a reminder interval and a single
 * day entry for today. Each window bound comes from the settings when it is valid there and
 * otherwise from defaultWindow. The settings are held by reference, so they must outlive the
 * factory.
 */
#include "preferences_factory.h"

namespace movola::platformsim {

const char *PreferencesFactory::weekdayName(int dayOfWeek) {
    static const char *const names[] = {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};
    // Qt counts Monday as 1 and Sunday as 7; 0, its value for an invalid date, gives (0 - 1 + 7) %
    // 7 = 6 and so becomes SUNDAY too.
    return names[(dayOfWeek - 1 + 7) % 7];
}

QPair<QTime, QTime> PreferencesFactory::defaultWindow(const QTime &now) {
    const int minute = now.hour() * 60 + now.minute();
    // Clamping keeps both bounds inside the day: 00:30 gives 00:00 to 03:30, and 22:15 gives 21:15
    // to 23:59.
    const int start = std::max(0, minute - 60);
    const int end = std::min(23 * 60 + 59, minute + 180);
    return {QTime(start / 60, start % 60), QTime(end / 60, end % 60)};
}

nlohmann::ordered_json PreferencesFactory::build(const QDateTime &now, bool intervalAsText) const {
    const auto fallback = defaultWindow(now.time());
    const QTime start = _settings.windowStart.isValid() ? _settings.windowStart : fallback.first;
    const QTime end = _settings.windowEnd.isValid() ? _settings.windowEnd : fallback.second;

    const QDateTime midnight(now.date(), QTime(0, 0));
    nlohmann::ordered_json preferences;
    preferences["reminderStartDate"] = midnight.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    preferences["reminderEndDate"] = midnight.addDays(30).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
    if (intervalAsText)
        preferences["reminderIntervalMinutes"] = std::to_string(_settings.intervalMinutes);
    else
        preferences["reminderIntervalMinutes"] = _settings.intervalMinutes;
    nlohmann::ordered_json day;
    day["dayOfWeek"] = weekdayName(now.date().dayOfWeek());
    day["reminderStartTime"] = start.toString(QStringLiteral("HH:mm")).toStdString();
    day["reminderEndTime"] = end.toString(QStringLiteral("HH:mm")).toStdString();
    preferences["dayPreferences"] = nlohmann::ordered_json::array({day});
    return preferences;
}

} // namespace movola::platformsim

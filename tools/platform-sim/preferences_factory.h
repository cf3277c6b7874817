#pragma once

#include "sim_settings.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

namespace movola::platformsim {

// Builds the department preferences of a login answer: today's weekday with a break window and
// an interval, so that the program's agenda has breaks today.
class PreferencesFactory {
public:
    explicit PreferencesFactory(const SimSettings &settings) : _settings(settings) {}

    // `now` is the local time of the login. With `intervalAsText` the interval travels as a string
    // of digits, as some platform versions send it.
    nlohmann::ordered_json build(const QDateTime &now, bool intervalAsText) const;

    // The window used when the settings give none: from an hour before `now` to three hours after,
    // kept inside today (a window crossing midnight has no breaks).
    static QPair<QTime, QTime> defaultWindow(const QTime &now);
    static const char *weekdayName(int dayOfWeek);

private:
    const SimSettings &_settings;
};

} // namespace movola::platformsim

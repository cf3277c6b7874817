#pragma once

#include "core/scheduling/department_preferences.h"

#include <QDateTime>
#include <QList>

namespace movola {

class Clock;

// Today's break instants from the department preferences, and the signature that tells whether an
// agenda stored earlier today still matches them. Pure computations: no storage, no timers.
class AgendaCalculationService {
public:
    explicit AgendaCalculationService(Clock &clock) : _clock(clock) {}

    // The future breaks of today (strictly after `now`), earliest first, as local date-times:
    // every interval after the window's start, the start itself and the end excluded. The interval
    // is added to the instant, so on a daylight-saving day the wall-clock times after the change
    // move with it. Throws PreferencesFormatError when today's start or end cannot be read.
    QList<QDateTime> generateTodayAgenda(const DepartmentPreferences &preferences, const QDateTime &now) const;
    QList<QDateTime> generateTodayAgenda(const DepartmentPreferences &preferences) const;

    // "<DAY>|<start>|<end>|<interval>" of today's entry as stored (no default interval applied).
    QString buildAgendaSignature(const DepartmentPreferences &preferences, const QDateTime &now) const;
    QString buildAgendaSignature(const DepartmentPreferences &preferences) const;

    // Today (the date of `now`) at the hour and minute of "H:m[:…]"; out-of-range values roll over
    // (24:00 is tomorrow's midnight). Throws PreferencesFormatError for a text without ":" or with
    // a part that is not an integer.
    static QDateTime _parseLocalTimeToday(const QString &text, const QDateTime &now);

    // "MONDAY" … "SUNDAY" for the local date of `now`.
    static QString dayName(const QDateTime &now);
    // The first entry for today's weekday (letter case ignored), or an entry of empty fields.
    static DayPreference todayEntry(const DepartmentPreferences &preferences, const QDateTime &now);

private:
    Clock &_clock;
};

} // namespace movola

/*
 * Turns today's window and interval from the department preferences into break instants, and into
 * a text by which a stored agenda can be recognised later. Both paths pick the entry for the local
 * weekday of one `now`; the agenda path then resolves the window's two texts to instants on that
 * date and steps from the start towards the end. The overloads without `now` read the clock once
 * and pass it on. No call changes the object, so the order of calls is free.
 */
#include "core/scheduling/agenda_calculation_service.h"

#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/platform/local_day.h"
#include "core/scheduling/preferences_format_error.h"

#include <algorithm>

namespace movola {

namespace {

constexpr qint64 kMinutesPerDay = 24 * 60;
// Beyond this many minutes away no date exists; keeps the arithmetic below far from overflow.
constexpr qint64 kMaxOffsetMinutes = qint64(1) << 40;
// A break every minute for a week; only absurd day times (such as "9999:00") reach it, and they
// must not fill the memory.
constexpr qsizetype kMaxBreaks = 7 * 24 * 60;

QString logTime(const QDateTime &dateTime) {
    return dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

PreferencesFormatError invalidTime(const QString &text) {
    return PreferencesFormatError(QStringLiteral("Hora inválida: \"") + text + QLatin1Char('"'));
}

// Reads one number of a time text; spaces around it and a sign are accepted. The error quotes the
// whole `text`, not just the part that failed. The bound keeps hour * 60 + minute and the later
// millisecond values within 64 bits.
qint64 parseTimePart(const QString &part, const QString &text) {
    bool ok = false;
    const qint64 value = part.trimmed().toLongLong(&ok, 10);
    if (!ok || value > kMaxOffsetMinutes || value < -kMaxOffsetMinutes) {
        throw invalidTime(text);
    }
    return value;
}

} // namespace

// The names are fixed English words, whatever the locale, because they are compared with the
// stored entries and become part of the signature. `now` must be valid: an invalid date has
// weekday 0, which has no name in the table.
QString AgendaCalculationService::dayName(const QDateTime &now) {
    static const char *const names[] = {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};
    const int weekday = now.toLocalTime().date().dayOfWeek(); // 1 = Monday … 7 = Sunday
    return QLatin1String(names[weekday - 1]);
}

DayPreference AgendaCalculationService::todayEntry(const DepartmentPreferences &preferences, const QDateTime &now) {
    const QString today = dayName(now);
    // The first match wins even when its times are empty; a second entry for the same weekday is
    // not consulted.
    for (const DayPreference &day : preferences.dayPreferences()) {
        if (day.dayOfWeek().toUpper() == today) {
            return day;
        }
    }
    return DayPreference();
}

QDateTime AgendaCalculationService::_parseLocalTimeToday(const QString &text, const QDateTime &now) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2) {
        throw invalidTime(text);
    }
    const qint64 hour = parseTimePart(parts.at(0), text);
    const qint64 minute = parseTimePart(parts.at(1), text);
    // Calendar arithmetic: whole days move the date, the rest is the wall-clock time of that date.
    const qint64 offset = hour * 60 + minute;
    // Division rounded down, so that the minute of the day is never negative. "-1:30" gives offset
    // -30, days -((30 + 1439) / 1440) = -1 and minute 1410, which is 23:30 yesterday. "26:00"
    // gives 1560, days 1 and minute 120, 02:00 tomorrow.
    const qint64 days = offset >= 0 ? offset / kMinutesPerDay : -((-offset + kMinutesPerDay - 1) / kMinutesPerDay);
    const qint64 minuteOfDay = offset - days * kMinutesPerDay;
    const QDate date = now.toLocalTime().date().addDays(days);
    const QTime time(int(minuteOfDay / 60), int(minuteOfDay % 60));
    // A wall-clock time that a daylight-saving change skips still has its instant.
    const QDateTime result = LocalDay::resolve(date, time);
    if (!result.isValid()) {
        throw invalidTime(text);
    }
    return result;
}

QList<QDateTime> AgendaCalculationService::generateTodayAgenda(const DepartmentPreferences &preferences,
                                                               const QDateTime &now) const {
    Console::line(QStringLiteral("🔍 [AgendaCalculation] Generando agenda para hoy..."));
    const QDateTime localNow = now.toLocalTime();
    const DayPreference today = todayEntry(preferences, localNow);
    // A weekday without an entry and one with a missing time both mean no breaks. This has to come
    // before the parsing, which throws on an empty text.
    if (today.dayOfWeek().isEmpty() || today.reminderStartTime().isEmpty() || today.reminderEndTime().isEmpty()) {
        Console::line(QStringLiteral("ℹ️ [AgendaCalculation] No hay configuración para hoy"));
        return {};
    }

    // An interval below 1 must not get through: a step of 0 would divide by zero below and keep
    // the loop on one instant.
    const qint64 minutes = preferences.reminderIntervalMinutes() >= 1 ? preferences.reminderIntervalMinutes()
                                                                      : DepartmentPreferences::kDefaultIntervalMinutes;
    const QDateTime start = _parseLocalTimeToday(today.reminderStartTime(), localNow);
    const QDateTime end = _parseLocalTimeToday(today.reminderEndTime(), localNow);
    // Both ends fall on the same date, so a window written as 22:00 to 02:00 ends before it starts
    // and gives no breaks.
    if (end <= start) {
        Console::line(QStringLiteral("ℹ️ [AgendaCalculation] Ventana inválida (fin <= inicio)"));
        return {};
    }
    Console::line(QStringLiteral("📅 [AgendaCalculation] Ventana de tiempo: ") + logTime(start) + QStringLiteral(" - ") +
                  logTime(end));
    Console::line(QStringLiteral("📅 [AgendaCalculation] Hora actual: ") + logTime(localNow));

    QList<QDateTime> breaks;
    // Steps on the instant, not on the wall clock: a daylight-saving change shifts later breaks.
    const qint64 stepMs = std::min(minutes, kMaxOffsetMinutes) * 60 * 1000;
    const qint64 startMs = start.toMSecsSinceEpoch();
    const qint64 endMs = end.toMSecsSinceEpoch();
    const qint64 nowMs = localNow.toMSecsSinceEpoch();
    // The first step after now; the ones before it would be dropped anyway.
    const qint64 firstStep = nowMs < startMs ? 1 : (nowMs - startMs) / stepMs + 1;
    // With a window of 09:00 to 11:00, 30 minutes and now 09:40, the first step is 40 / 30 + 1 =
    // 2, so the breaks are 10:00 and 10:30. At exactly 09:30 it is also 2, which leaves out the
    // break due at this moment.
    for (qint64 candidate = startMs + firstStep * stepMs; candidate < endMs && breaks.size() < kMaxBreaks;
         candidate += stepMs) {
        breaks.append(QDateTime::fromMSecsSinceEpoch(candidate));
    }

    Console::line(QStringLiteral("✅ [AgendaCalculation] Agenda generada: ") + QString::number(breaks.size()) +
                  QStringLiteral(" pausas"));
    if (!breaks.isEmpty()) {
        Console::line(QStringLiteral("   Primera pausa: ") + logTime(breaks.first()) +
                      QStringLiteral(", Última pausa: ") + logTime(breaks.last()));
    }
    return breaks;
}

QList<QDateTime> AgendaCalculationService::generateTodayAgenda(const DepartmentPreferences &preferences) const {
    return generateTodayAgenda(preferences, _clock.now());
}

QString AgendaCalculationService::buildAgendaSignature(const DepartmentPreferences &preferences,
                                                       const QDateTime &now) const {
    const DayPreference today = todayEntry(preferences, now);
    // The interval goes in as stored, so replacing 0 with the default value changes the signature
    // though the breaks stay the same.
    return dayName(now) + QLatin1Char('|') + today.reminderStartTime() + QLatin1Char('|') + today.reminderEndTime() +
           QLatin1Char('|') + QString::number(preferences.reminderIntervalMinutes());
}

QString AgendaCalculationService::buildAgendaSignature(const DepartmentPreferences &preferences) const {
    return buildAgendaSignature(preferences, _clock.now());
}

} // namespace movola

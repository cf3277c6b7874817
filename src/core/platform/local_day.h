#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace movola {

// A calendar day of the local time zone as a span of instants: from the day's local midnight up
// to, not including, the next day's local midnight. Such a day lasts 23, 24 or 25 hours, and where
// a daylight-saving change skips midnight (America/Santiago, America/Havana) it begins at the first
// wall-clock time that exists (01:00).
class LocalDay {
public:
    // The local day in which `instant` falls.
    static LocalDay containing(const QDateTime &instant);
    static LocalDay of(const QDate &date);

    // The instant of the wall-clock `time` on `date` in the local zone. A time that a
    // daylight-saving change skips lies as far after the change as it lies after the start of the
    // skipped span (02:30 on a 02:00 -> 03:00 night is 03:30; midnight on a 00:00 -> 01:00 night is
    // 01:00). Invalid only for an invalid date or time.
    static QDateTime resolve(const QDate &date, const QTime &time);

    const QDate &date() const { return _date; }
    const QDateTime &start() const { return _start; }
    // The next day's start.
    const QDateTime &end() const { return _end; }
    bool contains(const QDateTime &instant) const { return instant >= _start && instant < _end; }
    bool isValid() const { return _date.isValid(); }

private:
    QDate _date;
    QDateTime _start;
    QDateTime _end;
};

} // namespace movola

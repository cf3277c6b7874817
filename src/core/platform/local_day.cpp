#include "core/platform/local_day.h"

namespace movola {

namespace {
constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;
}

QDateTime LocalDay::resolve(const QDate &date, const QTime &time) {
    QDateTime result(date, time);
    if (!result.isValid() && date.isValid() && time.isValid()) {
        // No daylight-saving change comes within a day of another, so the offset a day earlier
        // is the one in force just before the skipped span.
        const qint64 wallAsUtcMs = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
        const qint64 offsetBeforeMs =
            qint64(QDateTime::fromMSecsSinceEpoch(wallAsUtcMs - kMsPerDay).offsetFromUtc()) * 1000;
        result = QDateTime::fromMSecsSinceEpoch(wallAsUtcMs - offsetBeforeMs);
    }
    return result;
}

LocalDay LocalDay::of(const QDate &date) {
    LocalDay day;
    if (!date.isValid()) {
        return day;
    }
    day._date = date;
    day._start = resolve(date, QTime(0, 0));
    day._end = resolve(date.addDays(1), QTime(0, 0));
    return day;
}

LocalDay LocalDay::containing(const QDateTime &instant) {
    return of(instant.toLocalTime().date());
}

} // namespace movola

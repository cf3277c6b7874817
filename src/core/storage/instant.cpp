#include "core/storage/instant.h"

namespace movola::instant {

qint64 toUnixSeconds(const QDateTime &value) {
    // Floor, so that an instant before 1970 also drops its fraction towards the past.
    const qint64 ms = value.toMSecsSinceEpoch();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

QDateTime fromUnixSeconds(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}

QString text(const QDateTime &value) {
    if (!value.isValid()) {
        return QStringLiteral("null");
    }
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString text(const std::optional<QDateTime> &value) {
    return value ? text(*value) : QStringLiteral("null");
}

} // namespace movola::instant

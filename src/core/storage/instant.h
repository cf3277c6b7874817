#pragma once

#include <QDateTime>
#include <QString>

namespace movola::instant {

// Instants are stored as whole Unix seconds (the fraction is dropped) and read back in the
// machine's local zone, so that a break written at 10:15:30.900 reads back as 10:15:30.
qint64 toUnixSeconds(const QDateTime &value);
QDateTime fromUnixSeconds(qint64 seconds);

// The text form used in console lines and record texts: local "yyyy-MM-dd HH:mm:ss.zzz".
QString text(const QDateTime &value);
QString text(const std::optional<QDateTime> &value);

} // namespace movola::instant

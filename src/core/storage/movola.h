#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace movola {

// A row of the legacy `movolas` table (nothing writes it any more; logout empties it).
struct Movola {
    QString id;
    QString scheduleId;
    QString workoutId;
    QString breakUrl;
    bool completed = false;
    std::optional<qint64> durationSeconds;
    QDateTime breakTime;
    std::optional<QDateTime> completedAt;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const Movola &other) const = default;
    QString toString() const;
};

} // namespace movola

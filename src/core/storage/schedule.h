#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace movola {

// A row of the legacy `schedules` table (nothing writes it any more; logout empties it).
struct Schedule {
    QString id;
    QString userId;
    QString workoutId;
    QString baseUrl;
    QDateTime startTime;
    qint64 periodicityMinutes = 0;
    bool isActive = false;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> lastExecutedAt;

    bool operator==(const Schedule &other) const = default;
    QString toString() const;
};

} // namespace movola

#pragma once

#include "core/storage/movola.h"
#include "core/storage/schedule.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace movola {

class AppDatabase;

// Data access for the legacy tables `schedules` and `movolas` (read and emptied at logout).
class SchedulingDao {
public:
    explicit SchedulingDao(AppDatabase &database) : _database(database) {}

    QCoro::Task<QList<Schedule>> getAllSchedules();
    QCoro::Task<QList<Movola>> getAllMovolas();
    QCoro::Task<int> deleteSchedule(QString id);
    QCoro::Task<int> deleteMovola(QString id);

private:
    AppDatabase &_database;
};

} // namespace movola

#pragma once

#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/scheduling/agenda_calculation_service.h"
#include "core/scheduling/pending_break_source.h"
#include "core/storage/busy_retry.h"
#include "core/storage/scheduled_break_dao.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace movola {

class AppDatabase;

// Keeps the stored agenda of today's breaks in step with the department preferences: turns the
// computed break times into rows of `scheduled_breaks`, keeps an agenda already stored for today
// when it still matches the preferences and the time zone it was built in (a break postponed
// across midnight survives the new day's rebuild), and retries the two writes made while breaks
// run (mark executed, postpone) when another connection holds the database busy or locked.
class BreakAgendaService final : public PendingBreakSource {
public:
    static constexpr int kMaxAttempts = BusyRetry::kMaxAttempts;
    static constexpr std::chrono::milliseconds kRetryStep = BusyRetry::kRetryStep;
    static constexpr auto kSource = "department";

    // `database` and `clock` outlive the service.
    BreakAgendaService(AppDatabase &database, Clock &clock);

    // Rebuilds today's agenda (or keeps the stored one when it matches). Prints and rethrows failures.
    QCoro::Task<> rebuildAgenda(DepartmentPreferences preferences);
    // The earliest unexecuted break of any day; none when there is none or on failure.
    QCoro::Task<std::optional<ScheduledBreak>> getNextPendingBreak() override;
    // Marks the break executed now; retries busy or locked errors, then prints and rethrows.
    QCoro::Task<> markBreakExecuted(qint64 id);
    // Moves the break to `at` as pending with `meta`; retries like markBreakExecuted.
    QCoro::Task<> rescheduleBreak(qint64 id, std::optional<QString> meta, QDateTime at);
    // Every stored break; an empty list on failure.
    QCoro::Task<QList<ScheduledBreak>> getAllBreaks();
    // "total_executed" and "today_executed"; both 0 on failure.
    QCoro::Task<QMap<QString, qint64>> getBreakStats();
    // Deletes every stored break; failures reach the caller.
    QCoro::Task<> clearAllBreaks();

    // The stored agenda can stay when it has department rows and all of them were generated with
    // `signature`. Rows of other sources play no part.
    static bool _canReuseTodayAgenda(const QList<ScheduledBreak> &rows, const QString &signature);
    // A pending break that a postponement moved into today from a break time before `dayStart`
    // (its meta's "originalScheduledAt").
    static bool _isPostponedFromEarlierDay(const ScheduledBreak &row, const QDateTime &dayStart);
    // The meta object of a row; absent, empty, broken or non-object text gives an empty object.
    static nlohmann::ordered_json _decodeMeta(const std::optional<QString> &text);
    // {"generatedFrom":"departmentPreferences","agendaSignature":…,"generatedAt":…}
    static QString _buildAgendaMeta(const QDateTime &now, const QString &signature);
    // `operation` under BusyRetry (busy or locked: at most three attempts, n x 150 ms apart);
    // `label` names it in the console lines.
    template <class T> QCoro::Task<T> _runWithRetry(std::function<QCoro::Task<T>()> operation, QString label);

private:
    Clock &_clock;
    ScheduledBreakDao _dao;
    AgendaCalculationService _calculation;
    // The system time zone the stored agenda was built in; empty before the first rebuild.
    QByteArray _agendaZone;
};

template <class T>
QCoro::Task<T> BreakAgendaService::_runWithRetry(std::function<QCoro::Task<T>()> operation, QString label) {
    return BusyRetry::run<T>(_clock, QStringLiteral("BreakAgendaService"), std::move(label), std::move(operation));
}

} // namespace movola

/*
 * Keeps the stored breaks of today in step with the department preferences, and gives access to
 * them for finding, marking, moving, counting and clearing. A rebuild computes the agenda and its
 * signature, compares the signature with the one kept in the stored rows' meta, and either leaves
 * those rows alone or replaces them. The remembered time zone is the state that carries over from
 * one rebuild to the next. Rebuilding, marking and moving print a failure and throw it on, while
 * the lookups print it and return an empty or zero result.
 */
#include "core/scheduling/break_agenda_service.h"
#include "core/platform/exception_message.h"

#include "core/platform/local_day.h"
#include "core/storage/instant.h"
#include "core/storage/scheduled_breaks_companion.h"

#include <QTimeZone>

namespace movola {

namespace {

QString localText(const QDateTime &value) {
    return instant::text(value);
}

QString utcText(const QDateTime &value) {
    return value.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Month and day are not padded, as in 2024-3-5, so these texts do not sort by date; they are used
// for the log only.
QString dateText(const QDate &date) {
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

// Local ISO 8601 without offset, with milliseconds.
QString isoLocal(const QDateTime &value) {
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

BreakAgendaService::BreakAgendaService(AppDatabase &database, Clock &clock)
    : _clock(clock), _dao(database, clock), _calculation(clock) {}

// Missing, malformed or non-object text becomes an empty object instead of an exception, so the
// callers need only look up keys. The `false` argument turns the parser's exceptions off. A row
// whose meta cannot be read therefore has no signature and is not taken as a match.
nlohmann::ordered_json BreakAgendaService::_decodeMeta(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) {
        return nlohmann::ordered_json::object();
    }
    auto decoded = nlohmann::ordered_json::parse(text->toStdString(), nullptr, false);
    if (decoded.is_discarded() || !decoded.is_object()) {
        return nlohmann::ordered_json::object();
    }
    return decoded;
}

// `agendaSignature` is the key that _canReuseTodayAgenda() reads back, so both places must use the
// same name. `generatedAt` is not compared, and a later rebuild with equal preferences still
// matches.
QString BreakAgendaService::_buildAgendaMeta(const QDateTime &now, const QString &signature) {
    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    meta["generatedFrom"] = "departmentPreferences";
    meta["agendaSignature"] = signature.toStdString();
    meta["generatedAt"] = isoLocal(now).toStdString();
    return QString::fromStdString(meta.dump());
}

// True for a row still to be executed whose meta has `postponed` as a JSON true and an
// `originalScheduledAt` before today's start. A break moved from 23:58 yesterday to 00:03 today
// qualifies; one moved from 10:00 to 10:05 today does not, nor one first due exactly at the day's
// start. A missing key, another type or an unreadable date counts as not postponed, so the types
// are checked before the values are taken.
bool BreakAgendaService::_isPostponedFromEarlierDay(const ScheduledBreak &row, const QDateTime &dayStart) {
    if (row.executed) {
        return false;
    }
    const auto meta = _decodeMeta(row.meta);
    const auto postponed = meta.find("postponed");
    const auto original = meta.find("originalScheduledAt");
    if (postponed == meta.end() || !postponed->is_boolean() || !postponed->get<bool>() || original == meta.end() ||
        !original->is_string()) {
        return false;
    }
    const QDateTime originalAt =
        QDateTime::fromString(QString::fromStdString(original->get<std::string>()), Qt::ISODateWithMs);
    return originalAt.isValid() && originalAt < dayStart;
}

// Rows from other sources are skipped; among the rest, a single missing or different signature
// rejects the whole agenda. With no row of this source the answer is false, so an empty day gets
// its agenda built. Whether a row was executed plays no part here: breaks already taken do not
// make the agenda outdated.
bool BreakAgendaService::_canReuseTodayAgenda(const QList<ScheduledBreak> &rows, const QString &signature) {
    bool any = false;
    const std::string expected = signature.toStdString();
    for (const ScheduledBreak &row : rows) {
        if (row.source != QLatin1String(kSource)) {
            continue;
        }
        any = true;
        const auto meta = _decodeMeta(row.meta);
        const auto found = meta.find("agendaSignature");
        if (found == meta.end() || !found->is_string() || found->get<std::string>() != expected) {
            return false;
        }
    }
    return any;
}

// The steps run from computing to comparing, deleting and inserting, so nothing is removed before
// the new agenda is known. The preferences come by value because the coroutine still reads them
// after it was suspended, when a caller's object could be gone.
QCoro::Task<> BreakAgendaService::rebuildAgenda(DepartmentPreferences preferences) {
    std::exception_ptr failure;
    try {
        Console::line(QStringLiteral("🔍 [BreakAgendaService] Reconstruyendo agenda..."));
        Console::line(
            QStringLiteral(
                "📋 [BreakAgendaService] Preferencias recibidas: start=%1, end=%2, interval=%3 min, dayPrefs=%4")
                .arg(preferences.reminderStartDate(), preferences.reminderEndDate())
                .arg(preferences.reminderIntervalMinutes())
                .arg(preferences.dayPreferences().size()));
        for (const DayPreference &day : preferences.dayPreferences()) {
            Console::line(QStringLiteral("   • %1: %2 - %3")
                              .arg(day.dayOfWeek(), day.reminderStartTime(), day.reminderEndTime()));
        }

        // One reading serves the agenda, the signature and the day's bounds, so these describe the
        // same day even when midnight passes during one of the waits below.
        const QDateTime now = _clock.now();
        Console::line(QStringLiteral("📅 [BreakAgendaService] Fecha/hora actual: ") + localText(now));

        // A time that cannot be read throws here, before the database is touched, and the stored
        // breaks stay as they are.
        const QList<QDateTime> agenda = _calculation.generateTodayAgenda(preferences, now);
        Console::line(QStringLiteral("📋 [BreakAgendaService] Agenda generada con %1 slots").arg(agenda.size()));

        const QString signature = _calculation.buildAgendaSignature(preferences, now);
        Console::line(QStringLiteral("🔏 [BreakAgendaService] Firma de agenda: ") + signature);

        Console::line(QStringLiteral("🧹 [BreakAgendaService] Limpiando datos corruptos..."));
        // Comes before the rows are read, so that the comparison works on what the cleanup left.
        co_await _dao.cleanupCorruptedData();

        Console::line(QStringLiteral("🔍 [BreakAgendaService] Obteniendo pausas de hoy..."));
        const QList<ScheduledBreak> todayRows = co_await _dao.getTodayBreaks();
        Console::line(QStringLiteral("📊 [BreakAgendaService] Pausas existentes hoy: %1").arg(todayRows.size()));

        // Instants stored in another time zone stand for other wall-clock times than today's.
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        // An empty zone means none has been remembered yet; the stored agenda is then judged by
        // its signature alone. The signature cannot show a zone change by itself: "09:00" reads
        // the same in both zones, though it stands for another instant.
        const bool sameZone = _agendaZone.isEmpty() || _agendaZone == zone;
        if (sameZone && _canReuseTodayAgenda(todayRows, signature)) {
            Console::line(QStringLiteral("ℹ️ [BreakAgendaService] Agenda actual coincide con preferencias. Se "
                                         "reutilizan las pausas existentes."));
            _agendaZone = zone;
            co_return;
        }
        if (!todayRows.isEmpty()) {
            Console::line(QStringLiteral("ℹ️ [BreakAgendaService] Preferencias cambiaron. Se eliminarán pausas de "
                                         "hoy y se regenerará la agenda."));
            // A break postponed from yesterday into today (23:58 to 00:03) is still owed: the new
            // day's agenda does not replace it.
            QList<qint64> postponed;
            const QDateTime dayStart = LocalDay::containing(now).start();
            for (const ScheduledBreak &row : todayRows) {
                // Only breaks owed from an earlier day are spared. One postponed within today goes
                // with the old agenda, since the new one covers the same day.
                if (_isPostponedFromEarlierDay(row, dayStart)) {
                    Console::line(QStringLiteral("ℹ️ [BreakAgendaService] Se conserva la pausa pospuesta %1 (%2)")
                                      .arg(row.id)
                                      .arg(localText(row.scheduledAt)));
                    postponed << row.id;
                }
            }
            // The ids are the rows to keep, not the ones to delete.
            co_await _dao.deleteTodayBreaks(postponed);
        }
        // Set only once the old rows are gone. If the deletion throws, the former zone stays
        // remembered and the next rebuild still sees the difference.
        _agendaZone = zone;

        Console::line(QStringLiteral("🧹 [BreakAgendaService] Limpiando pausas del día anterior..."));
        co_await _dao.resetForNewDay();

        // Checked after the deletions on purpose: preferences that leave no breaks for today must
        // also clear the ones stored under the former preferences.
        if (agenda.isEmpty()) {
            Console::line(QStringLiteral("ℹ️ [BreakAgendaService] No hay pausas para programar hoy"));
            co_return;
        }

        // Today ends at the next local midnight: 23 or 25 hours away on the days the clocks change.
        const LocalDay day = LocalDay::containing(now);
        const QDateTime &dayStart = day.start();
        const QDateTime &dayEnd = day.end();
        Console::line(QStringLiteral("📅 [BreakAgendaService] Rango del día: %1 - %2")
                          .arg(localText(dayStart), localText(dayEnd)));

        QList<QDateTime> inRange;
        for (const QDateTime &time : agenda) {
            // Both bounds are excluded, so a break exactly at midnight belongs to neither day. A
            // window end such as "26:00" reaches into tomorrow, and its breaks from 00:00 on are
            // dropped here. The order is kept, which is why first() and last() below are the
            // earliest and the latest.
            if (time > dayStart && time < dayEnd) {
                inRange << time;
            } else {
                Console::line(QStringLiteral("⚠️ [BreakAgendaService] Pausa fuera de rango filtrada: ") +
                              localText(time));
            }
        }
        Console::line(QStringLiteral("🔄 [BreakAgendaService] Agenda filtrada: %1 pausas (de %2 totales)")
                          .arg(inRange.size())
                          .arg(agenda.size()));
        if (!inRange.isEmpty()) {
            Console::line(QStringLiteral("   Primera pausa local: %1, Última pausa local: %2")
                              .arg(localText(inRange.first()), localText(inRange.last())));
        }

        Console::line(QStringLiteral("🔄 [BreakAgendaService] Convirtiendo agenda a UTC..."));
        QList<QDateTime> utc;
        for (const QDateTime &time : std::as_const(inRange)) {
            // Changes the representation, not the instant: 19:30 at UTC-5 becomes 00:30Z of the
            // next date. The day check below therefore converts back to local time before it takes
            // the date.
            utc << time.toUTC();
        }
        const QDate today = now.date();
        Console::line(QStringLiteral("📅 [BreakAgendaService] Filtrando pausas UTC del día: ") + dateText(today));

        // A break belongs to today when its instant falls on today's local date. (Comparing the UTC
        // date instead would drop every break after UTC midnight west of Greenwich, 19:00 at UTC-5,
        // and every one before it east of Greenwich, 10:00 at UTC+10.)
        QList<QDateTime> kept;
        for (const QDateTime &time : std::as_const(utc)) {
            const QDate date = time.toLocalTime().date();
            if (date == today) {
                kept << time;
            } else {
                Console::line(QStringLiteral(
                                  "⚠️ [BreakAgendaService] Pausa UTC fuera del día actual filtrada: %1 (día: %2)")
                                  .arg(utcText(time), dateText(date)));
            }
        }
        Console::line(QStringLiteral("📋 [BreakAgendaService] Agenda UTC filtrada: %1 pausas (de %2 totales)")
                          .arg(kept.size())
                          .arg(utc.size()));
        if (!kept.isEmpty()) {
            Console::line(QStringLiteral("   Primera pausa UTC: %1, Última pausa UTC: %2")
                              .arg(utcText(kept.first()), utcText(kept.last())));
        }

        Console::line(QStringLiteral("📝 [BreakAgendaService] Creando datos para insertar..."));
        QList<ScheduledBreaksCompanion> records;
        for (const QDateTime &time : std::as_const(kept)) {
            ScheduledBreaksCompanion record;
            // The source and the signature in the meta are what the next rebuild looks for. A row
            // written without either would be ignored by the comparison or make it fail.
            record.source = QString::fromLatin1(kSource);
            record.scheduledAt = time;
            record.executed = false;
            record.executedAt = std::optional<QDateTime>();
            record.meta = std::optional<QString>(_buildAgendaMeta(_clock.now(), signature));
            records << record;
        }
        Console::line(QStringLiteral("📝 [BreakAgendaService] Datos creados: %1 registros").arg(records.size()));
        Console::line(QStringLiteral("💾 [BreakAgendaService] Insertando pausas en base de datos..."));
        QCoro::Task<> inserting = _dao.insertMultipleBreaks(records);
        co_await std::move(inserting);
        Console::line(
            QStringLiteral("✅ [BreakAgendaService] Agenda reconstruida: %1 pausas para hoy").arg(agenda.size()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Printed here and thrown on unchanged, so the caller learns that the agenda may be
        // incomplete: a failure after the deletion leaves today without its old breaks.
        Console::line(QStringLiteral("❌ [BreakAgendaService] Error al reconstruir agenda: ") +
                      exceptionMessage(failure));
        std::rethrow_exception(failure);
    }
}

// A failure also gives nullopt, so to the caller it looks the same as having no pending break; the
// log tells the two apart.
QCoro::Task<std::optional<ScheduledBreak>> BreakAgendaService::getNextPendingBreak() {
    Console::line(QStringLiteral("🔎 [BreakAgendaService] Buscando próxima pausa pendiente..."));
    std::exception_ptr failure;
    try {
        const std::optional<ScheduledBreak> next = co_await _dao.getNextPendingBreak();
        if (!next) {
            Console::line(QStringLiteral("ℹ️ [BreakAgendaService] No se encontraron pausas pendientes"));
        } else {
            Console::line(QStringLiteral("✅ [BreakAgendaService] Próxima pausa ID %1 programada para %2")
                              .arg(next->id)
                              .arg(localText(next->scheduledAt)));
        }
        co_return next;
    } catch (...) {
        failure = std::current_exception();
    }
    Console::line(QStringLiteral("❌ [BreakAgendaService] Error al obtener próxima pausa: ") +
                  exceptionMessage(failure));
    co_return std::nullopt;
}

QCoro::Task<> BreakAgendaService::markBreakExecuted(qint64 id) {
    // Taken once, before the first attempt, so that a retry stores the time at which the break was
    // reported and not the time at which the database finally answered.
    const QDateTime at = _clock.nowUtc();
    std::exception_ptr failure;
    try {
        // Named, not a temporary of the co_await expression: GCC 12 destroys the captures of a
        // lambda temporary there twice.
        std::function<QCoro::Task<>()> operation = [this, id, at] { return _dao.markExecuted(id, at); };
        // The operation is a function and not a started task because a task can be awaited only
        // once, while each attempt needs a new one. Its captures are copies, so all attempts write
        // the same id and time.
        QCoro::Task<> attempt =
            _runWithRetry<void>(std::move(operation), QStringLiteral("markBreakExecuted(%1)").arg(id));
        co_await std::move(attempt);
        Console::line(QStringLiteral("✅ [BreakAgendaService] Pausa %1 marcada como ejecutada").arg(id));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(QStringLiteral("❌ [BreakAgendaService] Error al marcar pausa como ejecutada: ") +
                      exceptionMessage(failure));
        std::rethrow_exception(failure);
    }
}

// The arguments are taken by value and copied into the operation: the caller's own may be gone by
// the time a later attempt runs. The meta is passed along with the new time in one call, so a
// retry repeats both together.
QCoro::Task<> BreakAgendaService::rescheduleBreak(qint64 id, std::optional<QString> meta, QDateTime at) {
    std::exception_ptr failure;
    try {
        // Named, not a temporary of the co_await expression (see markBreakExecuted).
        std::function<QCoro::Task<>()> operation = [this, id, meta, at] { return _dao.rescheduleBreak(id, meta, at); };
        QCoro::Task<> attempt = _runWithRetry<void>(
            std::move(operation), QStringLiteral("rescheduleBreak(%1 → %2)").arg(id).arg(localText(at)));
        co_await std::move(attempt);
        Console::line(
            QStringLiteral("✅ [BreakAgendaService] Pausa %1 reprogramada para %2").arg(id).arg(localText(at)));
    } catch (...) {
        failure = std::current_exception();
    }
    // Thrown on after printing, so that a caller does not count on a new time that was not stored.
    if (failure) {
        Console::line(QStringLiteral("❌ [BreakAgendaService] Error al reprogramar pausa: ") +
                      exceptionMessage(failure));
        std::rethrow_exception(failure);
    }
}

// A failure gives an empty list, which the caller cannot tell from having no breaks stored.
QCoro::Task<QList<ScheduledBreak>> BreakAgendaService::getAllBreaks() {
    std::exception_ptr failure;
    try {
        const QList<ScheduledBreak> rows = co_await _dao.getAllBreaks();
        Console::line(QStringLiteral("📃 [BreakAgendaService] getAllBreaks: %1 registros encontrados").arg(rows.size()));
        co_return rows;
    } catch (...) {
        failure = std::current_exception();
    }
    Console::line(QStringLiteral("❌ [BreakAgendaService] Error al obtener todas las pausas: ") +
                  exceptionMessage(failure));
    co_return QList<ScheduledBreak>();
}

QCoro::Task<QMap<QString, qint64>> BreakAgendaService::getBreakStats() {
    std::exception_ptr failure;
    try {
        // The co_await has to stay inside the try: returning the task itself would let its failure
        // pass this handler by.
        co_return co_await _dao.getBreakStats();
    } catch (...) {
        failure = std::current_exception();
    }
    Console::line(QStringLiteral("❌ [BreakAgendaService] Error al obtener estadísticas: ") + exceptionMessage(failure));
    // Holds both totals at 0 instead of being empty, so a lookup of either key still finds a
    // number after a failure.
    co_return QMap<QString, qint64>{{QStringLiteral("total_executed"), 0}, {QStringLiteral("today_executed"), 0}};
}

QCoro::Task<> BreakAgendaService::clearAllBreaks() {
    Console::line(QStringLiteral("🗑️ [BreakAgendaService] Eliminando todas las pausas almacenadas..."));
    // Has no handler of its own, so a failure reaches the caller without being printed here. The
    // remembered zone stays; with no rows left, the next rebuild creates the agenda anew in either
    // case.
    co_await _dao.deleteAllBreaks();
}

} // namespace movola

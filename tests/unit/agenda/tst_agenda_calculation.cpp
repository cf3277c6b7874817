// Today's breaks and the agenda signature. Runs in Europe/Madrid so that daylight-saving days
// are real ones (2026-03-29 springs forward at 02:00, 2026-10-25 falls back at 03:00).
#include "console_capture.h"
#include "core/scheduling/agenda_calculation_service.h"
#include "core/scheduling/preferences_format_error.h"
#include "test_clock.h"

#include <QtTest>

#include <ctime>

using namespace movola;

namespace {

// Gives AgendaCalculationService made-up preferences and a fixed clock, then compares the breaks,
// console lines and signature that come back. The table tests cover the rules for windows,
// intervals and day names on this ordinary Monday; separate tests use the two days on which the
// clocks change. The expected times hold only in the time zone that main() sets before any local
// time is computed.
const QDate kMonday(2026, 3, 2);

// The two dates span all of 2026, so each day used with a calculated agenda lies inside them. The
// interval is in minutes.
DepartmentPreferences prefs(QList<DayPreference> days, qint64 interval = 30) {
    return DepartmentPreferences("2026-01-01T00:00:00.000", "2026-12-31T00:00:00.000", interval, std::move(days));
}

DepartmentPreferences mondayWindow(const QString &start, const QString &end, qint64 interval = 30) {
    return prefs({DayPreference("MONDAY", start, end)}, interval);
}

// Keeps only hour and minute. Date and UTC offset are lost, so the repeated hour in autumn gives
// equal texts, and the tests for clock changes also compare UTC times.
QStringList wallTimes(const QList<QDateTime> &breaks) {
    QStringList out;
    for (const QDateTime &b : breaks) {
        out << b.toString("HH:mm");
    }
    return out;
}

} // namespace

class TstAgendaCalculation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty emptyReason means the agenda is computed normally, even if it has no breaks. A text
    // means the service stops early and prints that reason.
    void agenda_data() {
        QTest::addColumn<DepartmentPreferences>("preferences");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("emptyReason");

        const auto window = mondayWindow("08:00", "10:00");
        // The first break comes one interval after the start, and the end is not a break: 08:00 to
        // 10:00 in steps of 30 gives 08:30, 09:00 and 09:30.
        QTest::newRow("before the window") << window << QTime(7, 0) << QStringList{"08:30", "09:00", "09:30"} << "";
        // A break that falls exactly on the current time is already left out.
        QTest::newRow("at a break") << window << QTime(9, 0) << QStringList{"09:30"} << "";
        QTest::newRow("between breaks") << window << QTime(9, 10, 59) << QStringList{"09:30"} << "";
        // No breaks remain, but the window is valid, so the console reports 0 breaks rather than a
        // reason.
        QTest::newRow("at the end") << window << QTime(10, 0) << QStringList{} << "";
        QTest::newRow("after the end") << window << QTime(18, 0) << QStringList{} << "";
        // 08:00 plus 45 minutes is 08:45, then 09:30; the next would be 10:15, past the end.
        QTest::newRow("interval 45") << mondayWindow("08:00", "10:00", 45) << QTime(7, 0)
                                     << QStringList{"08:45", "09:30"} << "";
        QTest::newRow("interval 0 means 30")
            << mondayWindow("08:00", "09:30", 0) << QTime(7, 0) << QStringList{"08:30", "09:00"} << "";
        QTest::newRow("negative interval means 30")
            << mondayWindow("08:00", "09:30", -5) << QTime(7, 0) << QStringList{"08:30", "09:00"} << "";
        QTest::newRow("interval longer than the window")
            << mondayWindow("08:00", "08:20") << QTime(7, 0) << QStringList{} << "";
        // Both times lose their seconds, so the window runs from 08:00 to 09:01 and 09:00 still
        // fits before the end.
        QTest::newRow("seconds ignored, blanks allowed")
            << mondayWindow(" 8 : 00 :45", "09:01:59") << QTime(7, 0) << QStringList{"08:30", "09:00"} << "";
        // 7:75 is read as 08:15. One interval later is 08:45, and the next step lands on the end,
        // 09:15, which is excluded.
        QTest::newRow("minutes roll over") << mondayWindow("7:75", "9:15") << QTime(7, 0) << QStringList{"08:45"} << "";
        QTest::newRow("24:00 is tomorrow's midnight")
            << mondayWindow("23:00", "24:00", 20) << QTime(7, 0) << QStringList{"23:20", "23:40"} << "";
        // An end of 02:00 belongs to the same day as the start, so it lies before 22:00 and the
        // window is refused instead of running into the next day.
        QTest::newRow("window over midnight")
            << mondayWindow("22:00", "02:00") << QTime(7, 0) << QStringList{} << "Ventana inválida (fin <= inicio)";
        QTest::newRow("empty window") << mondayWindow("08:00", "08:00") << QTime(7, 0) << QStringList{}
                                      << "Ventana inválida (fin <= inicio)";
        QTest::newRow("empty start") << mondayWindow("", "10:00") << QTime(7, 0) << QStringList{}
                                     << "No hay configuración para hoy";
        QTest::newRow("no entry for today") << prefs({DayPreference("TUESDAY", "08:00", "10:00")}) << QTime(7, 0)
                                            << QStringList{} << "No hay configuración para hoy";
        // Entries are matched by the English day name, in any letter case as the next row shows; a
        // Spanish name counts as no entry.
        QTest::newRow("Spanish day name") << prefs({DayPreference("LUNES", "08:00", "10:00")}) << QTime(7, 0)
                                          << QStringList{} << "No hay configuración para hoy";
        QTest::newRow("lower-case day name")
            << prefs({DayPreference("monday", "08:00", "09:00")}) << QTime(7, 0) << QStringList{"08:30"} << "";
        // The entries are not merged: nothing from 14:00 to 16:00 appears.
        QTest::newRow("first entry for the day wins")
            << prefs({DayPreference("Monday", "08:00", "09:00"), DayPreference("MONDAY", "14:00", "16:00")})
            << QTime(7, 0) << QStringList{"08:30"} << "";
        // An unreadable time raises an error only in the entry that is used, so one bad day does
        // not spoil the others.
        QTest::newRow("other days' bad times are never read")
            << prefs({DayPreference("TUESDAY", "garbage", "x"), DayPreference("MONDAY", "08:00", "09:00")})
            << QTime(7, 0) << QStringList{"08:30"} << "";
        QTest::newRow("empty list") << prefs({}) << QTime(7, 0) << QStringList{} << "No hay configuración para hoy";
    }

    void agenda() {
        QFETCH(DepartmentPreferences, preferences);
        QFETCH(QTime, now);
        QFETCH(QStringList, expected);
        QFETCH(QString, emptyReason);
        test::TestClock clock(QDateTime(kMonday, now));
        AgendaCalculationService service(clock);
        test::ConsoleCapture console;
        const auto breaks = service.generateTodayAgenda(preferences);
        QCOMPARE(wallTimes(breaks), expected);
        QVERIFY(std::is_sorted(breaks.begin(), breaks.end()));
        for (const QDateTime &b : breaks) {
            QCOMPARE(b.timeSpec(), Qt::LocalTime);
            // Strictly later than the clock, in agreement with the "at a break" row.
            QVERIFY(b > clock.now());
        }
        QCOMPARE(console.lines().first(), QString("🔍 [AgendaCalculation] Generando agenda para hoy..."));
        if (!emptyReason.isEmpty()) {
            // With a reason, the opening line and the reason are the whole output, with no window
            // or summary line.
            QCOMPARE(console.lines(),
                     (QStringList{console.lines().first(), "ℹ️ [AgendaCalculation] " + emptyReason}));
        } else {
            QVERIFY(console.contains("✅ [AgendaCalculation] Agenda generada: " + QString::number(expected.size()) +
                                     " pausas"));
        }
    }

    // Fixes the full output and its order for a normal agenda. The odd seconds and milliseconds in
    // the clock show that the current time is printed unrounded.
    void consoleLines() {
        test::TestClock clock(QDateTime(kMonday, QTime(7, 0, 5, 250)));
        test::ConsoleCapture console;
        AgendaCalculationService(clock).generateTodayAgenda(mondayWindow("08:00", "10:00"), clock.now());
        QCOMPARE(
            console.lines(),
            (QStringList{"🔍 [AgendaCalculation] Generando agenda para hoy...",
                         "📅 [AgendaCalculation] Ventana de tiempo: 2026-03-02 08:00:00.000 - 2026-03-02 10:00:00.000",
                         "📅 [AgendaCalculation] Hora actual: 2026-03-02 07:00:05.250",
                         "✅ [AgendaCalculation] Agenda generada: 3 pausas",
                         "   Primera pausa: 2026-03-02 08:30:00.000, Última pausa: 2026-03-02 09:30:00.000"}));
    }

    // A part that is missing or not a whole number is an error and is not taken as zero: "08:"
    // does not mean 08:00.
    void unreadableTimesFail_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::newRow("no colon") << "0800"
                                  << "10:00";
        QTest::newRow("not a number") << "08:00"
                                      << "10:xx";
        QTest::newRow("empty minute") << "08:"
                                      << "10:00";
        QTest::newRow("decimal") << "8.5:00"
                                 << "10:00";
        // Twenty nines exceed the 64-bit integer range, so this must end in the same error as
        // unreadable text and not in a wrapped number.
        QTest::newRow("beyond any date") << "08:00"
                                         << "99999999999999999999:00";
    }

    void unreadableTimesFail() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        test::TestClock clock(QDateTime(kMonday, QTime(7, 0)));
        // Passes only if this exception type, or one derived from it, is thrown; a normal return
        // or another type fails the row.
        QVERIFY_THROWS_EXCEPTION(PreferencesFormatError,
                                 AgendaCalculationService(clock).generateTodayAgenda(mondayWindow(start, end)));
    }

    void absurdWindowStaysBounded() {
        // A window of more than a year with a break every minute: the list stops at a week's worth.
        test::TestClock clock(QDateTime(kMonday, QTime(7, 0)));
        const auto breaks = AgendaCalculationService(clock).generateTodayAgenda(mondayWindow("08:00", "9999:00", 1));
        // 9999 hours is over 416 days, yet the list ends after 10080 breaks. The clock stands
        // before the window, so none of them is dropped as past, and the first is 08:01.
        QCOMPARE(breaks.size(), 7 * 24 * 60);
        QCOMPARE(breaks.first(), QDateTime(kMonday, QTime(8, 1)));
    }

    // The hours and minutes count from midnight of the given day, and the time of day in "now" has
    // no effect. Minus one hour is 23:00 the day before; 49 hours are two days and one hour, so
    // +49:30 is 01:30 on Wednesday.
    void parseLocalTimeToday() {
        const QDateTime now(kMonday, QTime(15, 42, 17));
        QCOMPARE(AgendaCalculationService::_parseLocalTimeToday("08:05", now), QDateTime(kMonday, QTime(8, 5)));
        QCOMPARE(AgendaCalculationService::_parseLocalTimeToday("-1:00", now),
                 QDateTime(kMonday.addDays(-1), QTime(23, 0)));
        QCOMPARE(AgendaCalculationService::_parseLocalTimeToday("+49:30", now),
                 QDateTime(kMonday.addDays(2), QTime(1, 30)));
    }

    void springForward() {
        const QDate sunday(2026, 3, 29);
        test::TestClock clock(QDateTime(sunday, QTime(0, 0)));
        const auto breaks =
            AgendaCalculationService(clock).generateTodayAgenda(prefs({DayPreference("SUNDAY", "01:00", "04:00")}));
        // 01:00 CET to 04:00 CEST is two hours: 02:00 does not exist, later breaks move with the change.
        QCOMPARE(wallTimes(breaks), (QStringList{"01:30", "03:00", "03:30"}));
        // Checks the instant behind 03:00, since the wall text alone does not show which offset
        // was used.
        QCOMPARE(breaks.at(1).toUTC().toString(Qt::ISODate), QString("2026-03-29T01:00:00Z"));

        // A window that starts in the skipped hour starts as far after the change.
        const QDateTime start = AgendaCalculationService::_parseLocalTimeToday("02:30", clock.now());
        QVERIFY(start.isValid());
        // 02:30 is 30 minutes into the skipped hour, so it becomes 03:30 summer time, which is
        // 01:30 in UTC.
        QCOMPARE(start.toUTC().toString(Qt::ISODate), QString("2026-03-29T01:30:00Z"));
        // The window therefore starts at 03:30, and the first break is at 04:00, not at 03:00.
        QCOMPARE(wallTimes(AgendaCalculationService(clock).generateTodayAgenda(
                     prefs({DayPreference("SUNDAY", "02:30", "05:00")}))),
                 (QStringList{"04:00", "04:30"}));
    }

    void fallBack() {
        const QDate sunday(2026, 10, 25);
        test::TestClock clock(QDateTime(sunday, QTime(0, 0)));
        const auto breaks =
            AgendaCalculationService(clock).generateTodayAgenda(prefs({DayPreference("SUNDAY", "01:00", "04:00")}));
        // 01:00 CEST to 04:00 CET is four hours: the hour from 02:00 to 03:00 comes twice.
        QCOMPARE(wallTimes(breaks), (QStringList{"01:30", "02:00", "02:30", "02:00", "02:30", "03:00", "03:30"}));
        // Index 3 is the second 02:00, now in winter time, one hour ahead of UTC.
        QCOMPARE(breaks.at(3).toUTC().toString(Qt::ISODate), QString("2026-10-25T01:00:00Z"));
        // The wall clock goes back from 02:30 to 02:00 here, but the real distance is still one
        // interval.
        QCOMPARE(breaks.at(2).msecsTo(breaks.at(3)), 30 * 60 * 1000);
    }

    // The signature joins day name, start, end and interval with bars. It keeps the stored texts
    // as they are, including seconds and the blank before 10:00.
    void signature_data() {
        QTest::addColumn<DepartmentPreferences>("preferences");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");

        const QDateTime monday(kMonday, QTime(9, 0));
        QTest::newRow("today's entry as stored")
            << mondayWindow("08:00:00", " 10:00", 30) << monday << "MONDAY|08:00:00| 10:00|30";
        // The day name comes from the date, in capitals, and not from the entry. The interval
        // stays 0, although the agenda itself would use 30.
        QTest::newRow("computed day name, stored interval")
            << prefs({DayPreference("monday", "08:00", "10:00")}, 0) << monday << "MONDAY|08:00|10:00|0";
        // 8 March 2026 is a Sunday. Without an entry the two times are empty, but the interval is
        // still part of the text.
        QTest::newRow("Sunday without an entry")
            << mondayWindow("08:00", "10:00", 45) << QDateTime(QDate(2026, 3, 8), QTime(12, 0)) << "SUNDAY|||45";
        // Follows the same first-entry rule as the agenda, so the signature describes the entry
        // that the breaks are made from.
        QTest::newRow("first entry for the day")
            << prefs({DayPreference("Monday", "07:00", "08:00"), DayPreference("MONDAY", "14:00", "16:00")}) << monday
            << "MONDAY|07:00|08:00|30";
    }

    void signature() {
        QFETCH(DepartmentPreferences, preferences);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        test::TestClock clock(now);
        QCOMPARE(AgendaCalculationService(clock).buildAgendaSignature(preferences), expected);
    }

    // Two calls must agree as long as the weekday, its entry and the interval agree. The date is
    // passed to each call, so the clock's own time plays no part.
    void signatureIgnoresTimeOfDayAndDates() {
        test::TestClock clock;
        AgendaCalculationService service(clock);
        const auto preferences = mondayWindow("08:00", "10:00");
        const QString early = service.buildAgendaSignature(preferences, QDateTime(kMonday, QTime(0, 1)));
        QCOMPARE(service.buildAgendaSignature(preferences, QDateTime(kMonday, QTime(23, 59))), early);
        // New validity dates alone must not change the signature.
        QCOMPARE(service.buildAgendaSignature(preferences.copyWith(QString("2030-01-01"), QString("2030-02-01")),
                                              QDateTime(kMonday, QTime(12, 0))),
                 early);
        // On Tuesday there is no entry, so both the day name and the empty times differ.
        QVERIFY(service.buildAgendaSignature(preferences, QDateTime(kMonday.addDays(1), QTime(9, 0))) != early);
        // An interval of 31 in place of 30 is enough to change the signature.
        QVERIFY(service.buildAgendaSignature(preferences.copyWith({}, {}, 31), QDateTime(kMonday, QTime(9, 0))) !=
                early);
    }
};

int main(int argc, char *argv[]) {
    // The zone has to be set before the first local time is computed, hence a main() of its own.
    // tzset() makes the C library read the variable again; in another zone the clock-change tests
    // would fail.
    qputenv("TZ", "Europe/Madrid");
    tzset();
    QCoreApplication app(argc, argv);
    TstAgendaCalculation test;
    // The exit code is the number of failed tests, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_agenda_calculation.moc"

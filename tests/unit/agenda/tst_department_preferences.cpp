// The department preferences records: value semantics, the strict persisted JSON, its copy in the
// preferences store, and the lenient reading of the login answer.
#include "core/scheduling/department_preferences.h"
#include "core/scheduling/department_preferences_storage.h"
#include "core/scheduling/preferences_format_error.h"
#include "memory_preferences_store.h"

#include <QtTest>

using namespace movola;
using Json = nlohmann::ordered_json;

namespace {

// Marks the rows of strictReader_data whose reading must throw. strictReader branches on this
// value, so no row may use the lowest qint64 as a real expected interval.
constexpr qint64 kFails = std::numeric_limits<qint64>::min();

// Builds a fresh object on each call, so comparisons between two calls test equality of contents,
// not identity. The day names differ in case on purpose for the tests: "MONDAY" and "friday" must
// both come back as written. The literals in valueSemantics and persistedForm repeat these values
// and must change with them.
DepartmentPreferences sample() {
    return DepartmentPreferences(
        "2026-01-01T00:00:00.000", "2026-12-31T23:59:59.000", 45,
        {DayPreference("MONDAY", "08:00", "10:00"), DayPreference("friday", "13:00", "15:30")});
}

// Malformed text makes the library throw its own parse error, not PreferencesFormatError, so the
// tables that go through this helper need well-formed JSON even in their failing rows.
Json parse(const QString &text) {
    return Json::parse(text.toStdString());
}

// Returns the message of a PreferencesFormatError, or an empty string when the call finishes.
// Exceptions of other types pass through and fail the running test.
QString errorOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const PreferencesFormatError &error) {
        return error.message();
    }
    return QString();
}

} // namespace

class TstDepartmentPreferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void valueSemantics() {
        const auto a = sample();
        const auto b = sample();
        QCOMPARE(a, b);
        // Equal values must hash alike to work as keys in hashed containers. The reverse is not
        // checked, since different values may share a hash.
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(a != a.copyWith({}, {}, 30));
        // The same two days in swapped order: the order of the list is part of equality.
        QVERIFY(a != a.copyWith({}, {}, {}, QList<DayPreference>{a.dayPreferences().at(1), a.dayPreferences().at(0)}));
        // One minute in one member, 10:00 against 10:01, is enough to make two days differ.
        QVERIFY(a.dayPreferences().at(0) != a.dayPreferences().at(0).copyWith({}, {}, QString("10:01")));
        QCOMPARE(a.copyWith(), a);
        QCOMPARE(a.copyWith(QString("x")).reminderStartDate(), QString("x"));
        // Replacing the start date must leave the other members alone, so the interval is still
        // 45.
        QCOMPARE(a.copyWith(QString("x")).reminderIntervalMinutes(), 45);

        // The exact text matters beyond this test: loginAnswer compares results through toString,
        // so a change of format breaks its rows too.
        QCOMPARE(a.toString(),
                 QString("DepartmentPreferences(reminderStartDate: 2026-01-01T00:00:00.000, "
                         "reminderEndDate: 2026-12-31T23:59:59.000, reminderIntervalMinutes: 45, dayPreferences: "
                         "[DayPreference(dayOfWeek: MONDAY, reminderStartTime: 08:00, reminderEndTime: 10:00), "
                         "DayPreference(dayOfWeek: friday, reminderStartTime: 13:00, reminderEndTime: 15:30)])"));
    }

    void persistedForm() {
        const QString text = sample().toJsonText();
        // Compared character by character, so the member order (start, end, interval, days) and
        // the absence of blanks are part of the stored format.
        QCOMPARE(text, QString(R"({"reminderStartDate":"2026-01-01T00:00:00.000",)"
                               R"("reminderEndDate":"2026-12-31T23:59:59.000","reminderIntervalMinutes":45,)"
                               R"("dayPreferences":[{"dayOfWeek":"MONDAY","reminderStartTime":"08:00",)"
                               R"("reminderEndTime":"10:00"},{"dayOfWeek":"friday","reminderStartTime":"13:00",)"
                               R"("reminderEndTime":"15:30"}]})"));
        QCOMPARE(DepartmentPreferences::fromJson(parse(text)), sample());
    }

    void strictReader_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("interval"); // kFails: the reading fails

        const QString day = R"({"dayOfWeek":"MONDAY","reminderStartTime":"08:00","reminderEndTime":"10:00"})";
        // Fills a valid document with the given interval and list of days. Leaving out the second
        // argument gives a null QString, which selects a list holding the one valid day; the check
        // is for null, not for empty. doc("45") therefore ends in
        // "reminderIntervalMinutes":45,"dayPreferences":[{"dayOfWeek":"MONDAY",...}]}.
        const auto doc = [&](const QString &interval, const QString &days = QString()) {
            return QString(R"({"reminderStartDate":"a","reminderEndDate":"b","reminderIntervalMinutes":%1,)"
                           R"("dayPreferences":%2})")
                .arg(interval, days.isNull() ? "[" + day + "]" : days);
        };
        QTest::newRow("integer") << doc("45") << qint64(45);
        QTest::newRow("real truncated") << doc("45.9") << qint64(45);
        // Truncation goes towards zero: -45.9 gives -45, where rounding down would give -46. A
        // negative interval is not refused.
        QTest::newRow("negative real truncated") << doc("-45.9") << qint64(-45);
        // The replacement hits each closing brace. With an empty list the outer one is the only
        // one, so the extra member lands at the top level.
        QTest::newRow("extra members ignored") << doc("5", "[]").replace("}", R"(,"other":1})") << qint64(5);
        // Text is refused here although the login reader accepts the same "45"; see
        // loginInterval_data.
        QTest::newRow("interval as text") << doc("\"45\"") << kFails;
        QTest::newRow("interval null") << doc("null") << kFails;
        // The library parses 1e300 as a finite real, but its whole part has no place in a qint64
        // and the C++ conversion would be undefined, so the reader has to refuse it first.
        QTest::newRow("interval beyond 64 bits") << doc("1e300") << kFails;
        // Written out in full because doc always supplies both dates.
        QTest::newRow("date missing") << R"({"reminderEndDate":"b","reminderIntervalMinutes":5,"dayPreferences":[]})"
                                      << kFails;
        QTest::newRow("date a number") << doc("5", "[]").replace("\"a\"", "7") << kFails;
        QTest::newRow("days not a list") << doc("5", "{}") << kFails;
        QTest::newRow("day not an object") << doc("5", "[\"MONDAY\"]") << kFails;
        // Works on a copy of day, because replace changes the string in place and doc still uses
        // the original.
        QTest::newRow("day member null") << doc("5", "[" + QString(day).replace("\"08:00\"", "null") + "]") << kFails;
        QTest::newRow("day member missing")
            << doc("5", R"([{"dayOfWeek":"MONDAY","reminderStartTime":"08:00"}])") << kFails;
        QTest::newRow("not an object") << "[1,2]" << kFails;
    }

    void strictReader() {
        QFETCH(QString, json);
        QFETCH(qint64, interval);
        if (interval == kFails) {
            // The macro accepts only PreferencesFormatError, so a JSON library exception escaping
            // from the reader would fail the row.
            QVERIFY_THROWS_EXCEPTION(PreferencesFormatError, DepartmentPreferences::fromJson(parse(json)));
        } else {
            QCOMPARE(DepartmentPreferences::fromJson(parse(json)).reminderIntervalMinutes(), interval);
        }
    }

    void storedCopy_data() {
        QTest::addColumn<QVariant>("stored"); // an invalid QVariant: key missing
        QTest::addColumn<bool>("readable");
        QTest::newRow("missing") << QVariant() << false;
        // A null QString inside a QVariant still makes a valid QVariant, so this row stores the
        // key with empty text, unlike the row before it, which stores no key.
        QTest::newRow("empty text") << QVariant(QString()) << false;
        QTest::newRow("empty object") << QVariant(QString("{}")) << false;
        QTest::newRow("array") << QVariant(QString("[]")) << false;
        QTest::newRow("broken text") << QVariant(QString("{\"reminderStartDate\":")) << false;
        QTest::newRow("not JSON at all") << QVariant(QString("\x01\x02 garbage")) << false;
        // A QVariant holding true converts to the text "true", which is correct JSON but not an
        // object; the expected answer is no value.
        QTest::newRow("stored as another type") << QVariant(true) << false;
        QTest::newRow("valid") << QVariant(sample().toJsonText()) << true;
    }

    // Puts the raw value straight into the store's map instead of calling
    // saveDepartmentPreferences, so that contents the save would not produce can be read back.
    void storedCopy() {
        QFETCH(QVariant, stored);
        QFETCH(bool, readable);
        test::MemoryPreferencesStore store;
        if (stored.isValid()) {
            store.values.insert(DepartmentPreferencesStorage::kKey, stored);
        }
        // Unreadable contents must give an empty optional. An exception here would fail the row.
        const auto read = DepartmentPreferencesStorage(store).readStoredDepartmentPreferences();
        QCOMPARE(read.has_value(), readable);
        // Dereferencing an empty optional is undefined, so the contents are compared only for rows
        // that expect a value.
        if (readable) {
            QCOMPARE(*read, sample());
        }
    }

    // The storage works on the store passed to it, so the test can inspect the map and switch
    // failing on and off after the storage has been built.
    void storedCopyRoundTripAndFailures() {
        test::MemoryPreferencesStore store;
        DepartmentPreferencesStorage storage(store);
        storage.saveDepartmentPreferences(sample());
        QCOMPARE(store.values.value(DepartmentPreferencesStorage::kKey).toString(), sample().toJsonText());
        QCOMPARE(storage.readStoredDepartmentPreferences(), std::optional(sample()));

        store.failing = true;
        // A failing store looks like a missing copy to the reader, even though one was saved
        // above. Saving and clearing report the failure instead, as the caller would otherwise
        // believe the change was made.
        QCOMPARE(storage.readStoredDepartmentPreferences(), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(PlatformError, storage.saveDepartmentPreferences(sample()));
        QVERIFY_THROWS_EXCEPTION(PlatformError, storage.clearStoredDepartmentPreferences());

        store.failing = false;
        storage.clearStoredDepartmentPreferences();
        // Clearing removes the key itself; leaving it with empty text would not pass.
        QVERIFY(!store.values.contains(DepartmentPreferencesStorage::kKey));
    }

    void loginAnswer_data() {
        QTest::addColumn<QString>("response");
        QTest::addColumn<QString>("expected"); // the text form, or the error
        // Must match the QDateTime built in loginAnswer, down to the milliseconds.
        const QString now = "2026-03-02T09:15:30.125";
        // Thirty days after 2 March: 29 days lead to 31 March and one more to 1 April, with the
        // time of day unchanged.
        const QString in30Days = "2026-04-01T09:15:30.125";

        // The dates "s" and "e" and the time "8:00" come back untouched, so the reader does not
        // check or normalise them.
        QTest::newRow("complete")
            << R"({"preferences":{"reminderStartDate":"s","reminderEndDate":"e","reminderIntervalMinutes":20,)"
               R"("dayPreferences":[{"dayOfWeek":"MONDAY","reminderStartTime":"8:00","reminderEndTime":"9:00"}]}})"
            << "DepartmentPreferences(reminderStartDate: s, reminderEndDate: e, reminderIntervalMinutes: 20, "
               "dayPreferences: [DayPreference(dayOfWeek: MONDAY, reminderStartTime: 8:00, reminderEndTime: 9:00)])";
        QTest::newRow("defaults") << R"({"preferences":{}})"
                                  << "DepartmentPreferences(reminderStartDate: " + now +
                                         ", reminderEndDate: " + in30Days +
                                         ", reminderIntervalMinutes: 30, dayPreferences: [])";
        QTest::newRow("nulls are defaults")
            << R"({"preferences":{"reminderStartDate":null,"reminderEndDate":null,"reminderIntervalMinutes":null,)"
               R"("dayPreferences":null}})"
            << "DepartmentPreferences(reminderStartDate: " + now + ", reminderEndDate: " + in30Days +
                   ", reminderIntervalMinutes: 30, dayPreferences: [])";
        // A day with null or missing members stays in the list with empty texts, where the strict
        // reader refuses it. The absent interval becomes 30.
        QTest::newRow("day members null or missing")
            << R"({"preferences":{"reminderStartDate":"s","reminderEndDate":"e","dayPreferences":[{"dayOfWeek":null}]}})"
            << "DepartmentPreferences(reminderStartDate: s, reminderEndDate: e, reminderIntervalMinutes: 30, "
               "dayPreferences: [DayPreference(dayOfWeek: , reminderStartTime: , reminderEndTime: )])";
        // A null member counts as absent, so the search goes on to the second name.
        QTest::newRow("departmentPreferences when preferences is null")
            << R"({"preferences":null,"departmentPreferences":{"reminderStartDate":"s","reminderEndDate":"e"}})"
            << "DepartmentPreferences(reminderStartDate: s, reminderEndDate: e, reminderIntervalMinutes: 30, "
               "dayPreferences: [])";
        QTest::newRow("neither member") << R"({"accessToken":"x"})"
                                        << "Respuesta sin preferencias de departamento";
        QTest::newRow("both null") << R"({"preferences":null,"departmentPreferences":null})"
                                   << "Respuesta sin preferencias de departamento";
        // The error quotes the offending value: a text appears without its quotes, a list as
        // compact JSON.
        QTest::newRow("preferences a text") << R"({"preferences":"abc"})"
                                            << "Formato inesperado para preferencias: abc";
        QTest::newRow("preferences a list") << R"({"preferences":[1,2]})"
                                            << "Formato inesperado para preferencias: [1,2]";
    }

    void loginAnswer() {
        QFETCH(QString, response);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2026, 3, 2), QTime(9, 15, 30, 125));
        QString result;
        // Both steps run inside errorOf, since either may throw: preferencesObjectOf picks the
        // object out of the answer and fromLoginJson fills in the defaults. The time is passed in,
        // which makes the default dates predictable.
        const QString error = errorOf([&] {
            const Json json = parse(response);
            result =
                DepartmentPreferences::fromLoginJson(DepartmentPreferences::preferencesObjectOf(json), now).toString();
        });
        QCOMPARE(error.isEmpty() ? result : error, expected);
    }

    void loginInterval_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << "45" << qint64(45);
        QTest::newRow("negative integer") << "-5" << qint64(-5);
        QTest::newRow("digits as text") << "\"45\"" << qint64(45);
        QTest::newRow("text with blanks") << "\" 45 \"" << qint64(45);
        QTest::newRow("text not a number") << "\"45min\"" << qint64(30);
        // Reals are not truncated as in the strict reader: 45.5 falls back to the default 30, and
        // so does 45.0 below, because the JSON number type decides and not the value.
        QTest::newRow("real") << "45.5" << qint64(30);
        QTest::newRow("whole real") << "45.0" << qint64(30);
        QTest::newRow("boolean") << "true" << qint64(30);
        QTest::newRow("object") << "{}" << qint64(30);
        // This is 2^64 - 1. The library can hold it as an unsigned number, but it exceeds qint64
        // and a plain conversion would turn it into -1.
        QTest::newRow("beyond 64 bits") << "18446744073709551615" << qint64(30);
    }

    void loginInterval() {
        QFETCH(QString, value);
        QFETCH(qint64, expected);
        // The value is pasted in as raw JSON, so the rows carry their own quotes when they mean
        // text.
        const Json json =
            parse(R"({"reminderStartDate":"s","reminderEndDate":"e","reminderIntervalMinutes":)" + value + "}");
        // Both dates are present in the document, so the current time does not affect the result.
        QCOMPARE(DepartmentPreferences::fromLoginJson(json, QDateTime::currentDateTime()).reminderIntervalMinutes(),
                 expected);
    }

    // Leniency covers missing and null members, not wrong types. Members left out of these rows
    // take their defaults, so the refusal comes from the one value named in the row.
    void loginWrongTypesRefused_data() {
        QTest::addColumn<QString>("preferences");
        QTest::newRow("date a number") << R"({"reminderStartDate":20260101})";
        QTest::newRow("days an object") << R"({"dayPreferences":{"dayOfWeek":"MONDAY"}})";
        QTest::newRow("day not an object") << R"({"dayPreferences":["MONDAY"]})";
        // The number 8 is not converted to text, unlike the interval, where text may stand for a
        // number.
        QTest::newRow("day member a number") << R"({"dayPreferences":[{"dayOfWeek":"MONDAY","reminderStartTime":8}]})";
    }

    void loginWrongTypesRefused() {
        QFETCH(QString, preferences);
        QVERIFY_THROWS_EXCEPTION(PreferencesFormatError, DepartmentPreferences::fromLoginJson(
                                                             parse(preferences), QDateTime::currentDateTime()));
    }
};

QTEST_GUILESS_MAIN(TstDepartmentPreferences)
#include "tst_department_preferences.moc"

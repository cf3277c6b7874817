/*
 * Checks the session's value types and the two decisions built on them: what a login sends, and
 * whether navigation may proceed. Login data is followed from its JSON form and its masked text to
 * the time zone header and the document type rule. AuthState is then tested for what a copy keeps
 * or drops, and AuthGuard for the redirect it derives from such a state. The guard's console lines
 * are captured and compared as well, so their wording and masking are part of what is fixed here.
 */
#include "core/session/auth_guard.h"
#include "core/session/auth_service.h"
#include "core/session/auth_state.h"
#include "core/session/login_request.h"

#include "console_capture.h"

#include <QtTest>

using namespace movola;

class TstSessionRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The JSON keeps the surrounding blanks and the type "C" as entered. The printable form trims
    // before masking: " 10&20 " shows "0&20", whereas its last four raw characters would be "&20
    // ".
    void loginRequestTravelsAsEnteredInFieldOrder() {
        const LoginRequest request{QStringLiteral("900123456"), QStringLiteral("C"), QStringLiteral(" 10&20 ")};
        QCOMPARE(request.toJson().dump(),
                 std::string(R"({"organizationId":"900123456","documentType":"C","documentNumber":" 10&20 "})"));
        QCOMPARE(request.toString(),
                 QStringLiteral("LoginRequest(organizationId: 900123456, documentType: C, documentNumber: ***0&20)"));
    }

    void timezoneHeaderIsWholeHoursTruncatedTowardZero_data() {
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<QString>("header");
        QTest::newRow("UTC-5") << -5 * 3600 << "-5";
        QTest::newRow("UTC+5:45") << 5 * 3600 + 45 * 60 << "5";
        // -12600 s is -3.5 hours, which gives "-3"; rounding down would give "-4".
        QTest::newRow("UTC-3:30") << -(3 * 3600 + 30 * 60) << "-3";
        QTest::newRow("UTC+5:30") << 5 * 3600 + 30 * 60 << "5";
        // Half an hour west truncates to zero and must be written without a minus sign.
        QTest::newRow("UTC-0:30") << -30 * 60 << "0";
        QTest::newRow("UTC") << 0 << "0";
        QTest::newRow("UTC+14") << 14 * 3600 << "14";
    }
    void timezoneHeaderIsWholeHoursTruncatedTowardZero() {
        QFETCH(int, offsetSeconds);
        QFETCH(QString, header);
        // The offset is part of the date itself, so the result does not depend on the time zone of
        // the machine running the test.
        const QDateTime now(QDate(2026, 3, 2), QTime(9, 0), Qt::OffsetFromUTC, offsetSeconds);
        QCOMPARE(AuthService::timezoneDiffHours(now), header);
    }

    // The comparison is exact: a lower-case "c" or a trailing blank leaves the entered text as it
    // is, with no trimming or case folding.
    void onlyTheExactTypeCIsNormalised_data() {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("stored");
        QTest::newRow("C") << "C"
                           << "CC";
        QTest::newRow("lower c") << "c"
                                 << "c";
        QTest::newRow("CC") << "CC"
                            << "CC";
        QTest::newRow("C with blank") << "C "
                                      << "C ";
        QTest::newRow("CE") << "CE"
                            << "CE";
    }
    void onlyTheExactTypeCIsNormalised() {
        QFETCH(QString, entered);
        QFETCH(QString, stored);
        QCOMPARE(AuthService::_normalizeDocumentType(entered), stored);
    }

    // copyWith takes loading, user, preferences and error by position, and nullopt stands for "not
    // given". For the first three that keeps the old value; for the error it means none.
    void copyWithKeepsWhatItIsNotGivenButAlwaysReplacesTheError() {
        const UserData user{QStringLiteral("u-1"), QStringLiteral("1020304050"), QStringLiteral("CC"),
                            QStringLiteral("900123456")};
        const DepartmentPreferences preferences(QStringLiteral("2026-01-01"), QStringLiteral("2026-12-31"), 45, {});
        const AuthState failed(false, user, preferences, QStringLiteral("falló"), true);

        const AuthState loading = failed.copyWith(true);
        QVERIFY(loading.isLoading());
        QCOMPARE(loading.user(), user);
        QCOMPARE(loading.departmentPreferences(), preferences);
        QCOMPARE(loading.error(), std::nullopt); // a copy that names no error clears it
        QVERIFY(loading.isAuthenticated());

        // None keeps the value: a user cannot be removed by a copy.
        const AuthState same = failed.copyWith(std::nullopt, std::nullopt, std::nullopt, QStringLiteral("otro"));
        QCOMPARE(same.user(), user);
        QCOMPARE(same.error(), QStringLiteral("otro"));
        QCOMPARE(same.copyWith(std::nullopt, std::nullopt, std::nullopt, QStringLiteral("otro")), same);
        // The two states differ only in the error text, so equality has to include it.
        QVERIFY(!(same == failed));
    }

    // Both the flag and the user are needed for access; either one alone still leads to the
    // splash. The `line` column names one line that must be among those printed, not the whole
    // output.
    void guardSendsAnyoneWithoutAUserSessionToTheSplash_data() {
        QTest::addColumn<bool>("authenticated");
        QTest::addColumn<bool>("withUser");
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("line");
        QTest::newRow("logged out") << false << false << "/splash"
                                    << "❌ [AuthGuard] Usuario no autenticado, redirigiendo al splash";
        // The document number 1020304050 is expected masked, with only its last four digits shown.
        QTest::newRow("user but not authenticated") << false << true << "/splash"
                                                    << "🔐 [AuthGuard] Usuario: ***4050";
        QTest::newRow("authenticated without user") << true << false << "/splash"
                                                    << "🔐 [AuthGuard] Usuario: null";
        QTest::newRow("authenticated") << true << true << ""
                                       << "✅ [AuthGuard] Usuario autenticado, permitiendo acceso";
    }
    void guardSendsAnyoneWithoutAUserSessionToTheSplash() {
        QFETCH(bool, authenticated);
        QFETCH(bool, withUser);
        QFETCH(QString, redirect);
        QFETCH(QString, line);
        std::optional<UserData> user;
        if (withUser)
            user = UserData{QStringLiteral("u-1"), QStringLiteral("1020304050"), QStringLiteral("CC"),
                            QStringLiteral("900123456")};
        // The capture has to exist before the guard runs, or its first line would be missed.
        test::ConsoleCapture console;
        const auto decision =
            AuthGuard::onNavigation(AuthState(false, user, std::nullopt, std::nullopt, authenticated));
        // An empty `redirect` stands for "no redirect": a missing decision is folded into an empty
        // string for the comparison.
        QCOMPARE(decision.value_or(QString()), redirect);
        QVERIFY2(console.contains(line), qPrintable(console.lines().join('\n')));
        QCOMPARE(console.lines().first(), QStringLiteral("🔐 [AuthGuard] Verificando autenticación..."));
    }
};

#include "tst_session_records.moc"

// Called from main, which has already created the application object.
int runSessionRecordsTests(int argc, char **argv) {
    TstSessionRecords test;
    return QTest::qExec(&test, argc, argv);
}

/*
 * Checks the decisions behind the login screens, the session-expired prompt and the error dialog
 * without opening a window: plain form objects and static functions are given values, and their
 * answers are compared. Slots ending in _data supply the rows, and the slot of the same name
 * without that ending runs once per row. AuthState values stand for the session, and the button
 * and the prompt are judged from them. Titles depend on the language loaded for the whole process,
 * so the language is put back to Spanish after each run.
 */
#include "core/session/auth_state.h"
#include "gui/dialogs/error_dialog.h"
#include "gui/screens/login_form.h"
#include "gui/screens/login_page_form.h"
#include "gui/screens/session_expired_prompt.h"
#include "gui/shell/app_localizations.h"

#include <QTest>

using namespace movola;

namespace {

// Everything but the error gets the same idle value by default, so two states built here with
// different errors differ in nothing else.
AuthState withError(std::optional<QString> error, bool authenticated = false) {
    return AuthState(false, std::nullopt, std::nullopt, std::move(error), authenticated);
}

// Taken from AuthState instead of being typed again, because the prompt rule compares the exact
// text.
const QString kExpired = QString::fromUtf8(AuthState::kSessionExpiredMessage);

} // namespace

class TstScreenRules : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this after every test function and every data row, so a row that loads English
    // does not affect the one after it.
    void cleanup() { AppLocalizations::load(QStringLiteral("es")); }

    void continueNeedsSixCharactersAfterTrimming_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("five digits") << QStringLiteral("12345") << false;
        // Seven characters as typed but five once trimmed: counting the raw text would wrongly
        // enable the button.
        QTest::newRow("five digits padded to seven") << QStringLiteral(" 12345 ") << false;
        QTest::newRow("blanks only") << QStringLiteral("        ") << false;
        QTest::newRow("six digits") << QStringLiteral("123456") << true;
        // The tab goes too, since trimming covers all white space and not just blanks.
        QTest::newRow("six after trimming") << QStringLiteral("  123456\t") << true;
        QTest::newRow("ten digits") << QStringLiteral("1020304050") << true;
    }
    void continueNeedsSixCharactersAfterTrimming() {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        LoginForm form;
        form.setDocumentNumber(typed);
        QCOMPARE(form.canContinue(), enabled);
        QCOMPARE(form.trimmedDocumentNumber(), typed.trimmed());
    }

    void stepsGoBackOneAtATimeAndResetEmptiesTheForm() {
        LoginForm form;
        QCOMPARE(form.step(), LoginStep::documentType);
        // The first step has nothing before it, so the result is an empty optional.
        QVERIFY(!form.previousStep());
        form.chooseDocumentType(QStringLiteral("CC"));
        form.setDocumentNumber(QStringLiteral("1020304050"));
        form.selectOrganization(QStringLiteral("900123456"));
        form.setStep(LoginStep::selectOrg);
        // Pages count from zero: choosing the organisation is the third step.
        QCOMPARE(form.page(), 2);
        QCOMPARE(form.previousStep(), std::optional<LoginStep>(LoginStep::documentNumber));
        // The test moves the form itself and does not rely on previousStep() having done so.
        form.setStep(LoginStep::documentNumber);
        QCOMPARE(form.previousStep(), std::optional<LoginStep>(LoginStep::documentType));

        // The step, type, number and organisation were all filled in above, so each check below
        // has something to lose.
        form.reset();
        QCOMPARE(form.step(), LoginStep::documentType);
        QVERIFY(!form.selectedDocumentType());
        QVERIFY(!form.selectedOrganizationId());
        QVERIFY(form.documentNumber().isEmpty());
    }

    void chooseNeedsAnOrganisationOfTheListShown() {
        const QList<Organization> shown{{QStringLiteral("1"), QStringLiteral("Uno")},
                                        {QStringLiteral("2"), QStringLiteral("Dos")}};
        LoginForm form;
        // The list has entries but nothing is selected yet.
        QVERIFY(!form.canChoose(shown));
        form.selectOrganization(QStringLiteral("2"));
        QVERIFY(form.canChoose(shown));
        // A choice left from an earlier lookup does not count for a list that lacks it.
        QVERIFY(!form.canChoose({{QStringLiteral("3"), QStringLiteral("Tres")}}));
        // The selection still stands, but an empty list offers nothing to match it.
        QVERIFY(!form.canChoose({}));
    }

    void subtitleIsTheChosenTypesDescription_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("expected"); // empty: no subtitle
        QTest::newRow("known type") << QStringLiteral("CE") << QStringLiteral("Cédula de Extranjería");
        // A type without a description yields no subtitle at all, not an empty one.
        QTest::newRow("type with empty description") << QStringLiteral("TI") << QString();
        QTest::newRow("type not in the list") << QStringLiteral("PP") << QString();
        QTest::newRow("nothing chosen") << QString() << QString();
    }
    void subtitleIsTheChosenTypesDescription() {
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        const QList<DocumentType> types{
            {QStringLiteral("1"), QStringLiteral("CC"), QStringLiteral("Cédula de Ciudadanía")},
            {QStringLiteral("2"), QStringLiteral("CE"), QStringLiteral("Cédula de Extranjería")},
            {QStringLiteral("3"), QStringLiteral("TI"), QString()}};
        LoginForm form;
        // An empty column means no choice was made, which is not the same as choosing a type with
        // an empty code.
        if (!chosen.isEmpty()) {
            form.chooseDocumentType(chosen);
        }
        const std::optional<QString> subtitle = form.documentTypeDescription(types);
        QCOMPARE(subtitle.value_or(QString()), expected);
        // The line above treats a missing subtitle and an empty one alike; this one tells them
        // apart.
        QCOMPARE(subtitle.has_value(), !expected.isEmpty());
    }

    void loginPageMapsLabelsToCodes_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("code");
        QTest::newRow("citizen") << QStringLiteral("Cédula de Ciudadanía") << QStringLiteral("CC");
        QTest::newRow("foreigner") << QStringLiteral("Cédula de Extranjería") << QStringLiteral("CE");
        QTest::newRow("passport") << QStringLiteral("Pasaporte") << QStringLiteral("PP");
        // A label outside the known three falls back to CC, as does an empty one.
        QTest::newRow("unknown") << QStringLiteral("Tarjeta de Identidad") << QStringLiteral("CC");
        QTest::newRow("empty") << QString() << QStringLiteral("CC");
        // The match is exact, case included, so this also takes the fallback.
        QTest::newRow("case differs") << QStringLiteral("pasaporte") << QStringLiteral("CC");
    }
    void loginPageMapsLabelsToCodes() {
        QFETCH(QString, label);
        QFETCH(QString, code);
        QCOMPARE(LoginPageForm::documentTypeCode(label), code);
    }

    void loginPageButtonFollowsValuesAndState() {
        LoginPageForm form;
        const AuthState idle;
        form.organizationId = QStringLiteral("900123456");
        form.documentTypeLabel = QStringLiteral("Pasaporte");
        // Organisation and document type are filled in; the missing number alone keeps the button
        // off.
        QVERIFY(!form.isButtonEnabled(idle));
        form.documentNumber = QStringLiteral("1020304050");
        QVERIFY(form.isButtonEnabled(idle));
        QCOMPARE(LoginPageForm::buttonLabel(idle), QStringLiteral("Iniciar Sesión"));

        const AuthState running = idle.copyWith(true);
        // The form is still complete, so from here on only the session state turns the button off.
        QVERIFY(!form.isButtonEnabled(running));
        QCOMPARE(LoginPageForm::buttonLabel(running), QStringLiteral("Cargando..."));

        const AuthState done = idle.copyWith(false, std::nullopt, std::nullopt, std::nullopt, true);
        QVERIFY(!form.isButtonEnabled(done));
        QCOMPARE(LoginPageForm::buttonLabel(done), QStringLiteral("✅ Usuario Autenticado"));
    }

    void sessionExpiredDialogOpensOnTheChangeToTheMessage_data() {
        QTest::addColumn<QString>("previous"); // "-" for no error
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("opens");
        const QString none = QStringLiteral("-");
        QTest::newRow("none to expiry") << none << kExpired << true;
        QTest::newRow("other error to expiry") << QStringLiteral("Error de conexión") << kExpired << true;
        // Only the change into the message opens the dialog; a state that repeats it does not.
        QTest::newRow("expiry again") << kExpired << kExpired << false;
        QTest::newRow("expiry cleared") << kExpired << none << false;
        QTest::newRow("another message") << none << QStringLiteral("Tu sesión expiró.") << false;
        // One extra character makes it a different message, as the texts are compared in full.
        QTest::newRow("expiry with a trailing blank") << none << kExpired + QLatin1Char(' ') << false;
    }
    void sessionExpiredDialogOpensOnTheChangeToTheMessage() {
        QFETCH(QString, previous);
        QFETCH(QString, next);
        QFETCH(bool, opens);
        // A table column holds a plain QString, so "-" stands for no error and becomes an empty
        // optional here.
        const auto state = [](const QString &e) {
            return withError(e == QLatin1String("-") ? std::nullopt : std::optional<QString>(e));
        };
        QCOMPARE(SessionExpiredPrompt::opensFor(state(previous), state(next)), opens);
    }

    void sessionExpiredPromptNeverHasTwoOpen() {
        SessionExpiredPrompt prompt;
        QVERIFY(prompt.begin());
        QVERIFY(!prompt.begin());
        // The refused second begin() leaves the first prompt marked as showing.
        QVERIFY(prompt.isShowing());
        prompt.end();
        // end() frees the prompt, so a later expiry can open it again.
        QVERIFY(prompt.begin());
    }

    void errorTypeAndTitle_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title"); // "-" for none given
        QTest::addColumn<bool>("english");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("shownTitle");
        const QString none = QStringLiteral("-");
        // The types travel through the table as int, which QtTest stores and prints without
        // registering the enum.
        const int warning = static_cast<int>(ErrorDialog::ErrorType::warning);
        const int error = static_cast<int>(ErrorDialog::ErrorType::error);
        // The phrase is in capitals here, so the keyword match must ignore case.
        QTest::newRow("no corresponden") << QStringLiteral("Los datos NO CORRESPONDEN") << none << false << warning
                                         << QStringLiteral("Verifica tus datos");
        QTest::newRow("no encontrado") << QStringLiteral("Usuario no encontrado.") << none << false << warning
                                       << QStringLiteral("Verifica tus datos");
        QTest::newRow("verifica") << QStringLiteral("Por favor, Verifica tu conexión") << none << false << warning
                                  << QStringLiteral("Verifica tus datos");
        QTest::newRow("pausas activas") << QStringLiteral("Aún no tienes pausas activas asignadas.") << none << false
                                        << warning << QStringLiteral("Verifica tus datos");
        // The language changes the default title only; the type still follows from the Spanish
        // word in the message.
        QTest::newRow("english warning title")
            << QStringLiteral("verifica") << none << true << warning << QStringLiteral("Verify your data");
        QTest::newRow("expired session") << kExpired << none << false << error << QStringLiteral("Error");
        // "verify" shares just its first five letters with the keyword "verifica", so the message
        // counts as an ordinary error.
        QTest::newRow("english verify is not verifica")
            << QStringLiteral("Please verify the number") << none << false << error << QStringLiteral("Error");
        // A given title replaces the default one, while the type is still worked out from the
        // message.
        QTest::newRow("given title, warning icon")
            << QStringLiteral("no encontrado") << QStringLiteral("Usuario No registrado") << false << warning
            << QStringLiteral("Usuario No registrado");
        QTest::newRow("given title, error icon") << QStringLiteral("Falla") << QStringLiteral("Otro título") << false
                                                 << error << QStringLiteral("Otro título");
    }
    void errorTypeAndTitle() {
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(bool, english);
        QFETCH(int, type);
        QFETCH(QString, shownTitle);
        // Loaded before titleFor(), which takes the default title from the current language.
        AppLocalizations::load(english ? QStringLiteral("en") : QStringLiteral("es"));
        const ErrorDialog::ErrorType kind = ErrorDialog::determineErrorType(message);
        QCOMPARE(static_cast<int>(kind), type);
        const std::optional<QString> given = title == QLatin1String("-") ? std::nullopt : std::optional<QString>(title);
        QCOMPARE(ErrorDialog::titleFor(kind, given), shownTitle);
    }
};

// Supplies its own main() with a QCoreApplication, so no test here may create a widget;
// ErrorDialog is used through its static functions only.
QTEST_GUILESS_MAIN(TstScreenRules)
#include "tst_screen_rules.moc"

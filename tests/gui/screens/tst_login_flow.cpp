/*
 * Takes the login from the first screen to the main route, against a simulated platform.
 * ScreenWorld supplies the running program, ScreenDriver the gestures on the login screen, and the
 * tests then compare what each side knows: the form and its pager, the dialogs, the notifiers, the
 * requests the simulator received and the console. Answers, page slides and focus changes arrive
 * through the event loop, so those are polled, while checks without a wait demand that the state
 * is already right. Pager pages 0, 1 and 2 are the document type, the document number and the
 * organisation.
 */
#include "screen_driver.h"
#include "screen_world.h"

#include "core/backend/directory/organizations_notifier.h"
#include "core/breaksystem/break_system_notifier.h"
#include "core/session/auth_notifier.h"
#include "gui/dialogs/error_dialog.h"
#include "gui/screens/document_number_step.h"
#include "gui/screens/document_type_step.h"
#include "gui/screens/organization_step.h"
#include "gui/screens/simple_login_screen.h"
#include "gui/screens/sliding_pager.h"
#include "gui/shell/app_theme.h"
#include "gui/shell/dialog_overlay.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace movola;
using namespace movola::test;

namespace {

// Milliseconds. The polling macros return as soon as their condition holds, so a generous limit
// costs time only when a check fails.
constexpr int kTimeout = 20000;
// The paths by which the tests pick the lookup and the login out of the requests the simulator has
// received.
const QString kOrganizationsPath = QStringLiteral("/api/v1/organizations");
const QString kInitPath = QStringLiteral("/api/v1/kinetto/init");

// Pixels of the label drawn in exactly `colour` (the cores of the glyphs; their edges are blends).
int pixelsIn(QLabel *label, const QColor &colour) {
    // The grab has the label's size in device pixels, so the count varies with screen scaling and
    // font; callers compare it with a low threshold or with zero.
    const QImage image = label->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            // The three channel differences are added up and may reach 6. Against (100, 100, 100),
            // a pixel of (102, 98, 101) differs by 5 and counts, while (104, 97, 100) differs by 7
            // and does not.
            count += qAbs(seen.red() - colour.red()) + qAbs(seen.green() - colour.green()) +
                             qAbs(seen.blue() - colour.blue()) <=
                         6
                         ? 1
                         : 0;
        }
    }
    return count;
}

} // namespace

// Each test and each data row gets a new world and driver, so a scenario set on the simulator or a
// half-finished form does not reach the next one.
class TstLoginFlow : public QObject {
    Q_OBJECT
private:
    // Declared before the driver, which is built on it: members are destroyed in reverse order, so
    // the driver goes first here as well as in cleanup.
    std::unique_ptr<ScreenWorld> world;
    std::unique_ptr<ScreenDriver> driver;

    // Null both when no dialog is open and when the top card is of another kind, so polling for
    // non-null waits for an error dialog in particular.
    ErrorDialog *errorDialog() const { return qobject_cast<ErrorDialog *>(world->topDialogCard()); }
    // This accessor and the next read the notifiers from the world's own container, so they are
    // usable only once init has started the world.
    OrganizationsNotifier &organizations() const { return world->container->organizationsNotifierProvider(); }
    AuthNotifier &auth() const { return world->container->authProvider(); }

private slots:
    // When the world cannot start, the check reports its reason and Qt Test skips the test body.
    // The driver is then still null, which cleanup's reset accepts.
    void init() {
        world = std::make_unique<ScreenWorld>();
        QString error;
        QVERIFY2(world->start(&error), qPrintable(error));
        driver = std::make_unique<ScreenDriver>(*world);
    }
    void cleanup() {
        driver.reset();
        world.reset();
    }

    // One long walk along the successful path. Its stages build on each other: the number typed on
    // step 2 is the one looked for in both requests, and the organisation ticked on step 3 is what
    // enables the login.
    void demoPersonLogsInThroughTheThreeSteps() {
        SimpleLoginScreen *screen = driver->openLoginScreen();
        QVERIFY(screen);
        world->shoot(QStringLiteral("login-step1-document-type"));
        QCOMPARE(screen->pager()->currentIndex(), 0);

        // Choosing the type moves on at once, and the keyboard is in the number field.
        QVERIFY(driver->clickDocumentType(screen, QStringLiteral("CC")));
        // The form must already be on the next step here, whereas the focus is polled because it
        // may follow later.
        QCOMPARE(screen->form().step(), LoginStep::documentNumber);
        QCOMPARE(screen->form().selectedDocumentType(), std::optional<QString>(QStringLiteral("CC")));
        DocumentNumberStep *step2 = screen->documentNumberStep();
        QTRY_VERIFY_WITH_TIMEOUT(step2->numberField()->hasFocus(), kTimeout);
        // The label of the field being typed into floats in the seed colour at weight 500; it turns
        // quiet again when the keyboard leaves the field.
        auto *numberLabel = step2->findChild<QLabel *>(QStringLiteral("documentNumberLabel"));
        QVERIFY(numberLabel);
        const QColor quiet = AppTheme::lightTheme().color(ColorRole::OnSurfaceVariant);
        // First waits until the seed colour is there, then demands that not one quiet pixel is
        // left: the label must change colour as a whole. The same pair of checks is made the other
        // way round after the focus leaves.
        QTRY_VERIFY_WITH_TIMEOUT(pixelsIn(numberLabel, AppTheme::seed()) > 20, kTimeout);
        QCOMPARE(pixelsIn(numberLabel, quiet), 0);
        QCOMPARE(numberLabel->font().weight(), QFont::Medium);
        world->shoot(QStringLiteral("login-step2-focused-field"));
        // Only the focus moves to the button. Clicking it would leave the step under test.
        step2->backButton()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(pixelsIn(numberLabel, quiet) > 20, kTimeout);
        QCOMPARE(pixelsIn(numberLabel, AppTheme::seed()), 0);
        step2->numberField()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(pixelsIn(numberLabel, AppTheme::seed()) > 20, kTimeout);

        // Five digits: "Continuar" disabled and Enter does nothing.
        driver->typeNumber(screen, QStringLiteral("10203"));
        QVERIFY(!step2->continueButton()->isEnabled());
        QTest::keyClick(step2->numberField(), Qt::Key_Return);
        QVERIFY(DialogOverlay::openDialogs(&world->window).isEmpty());
        QCOMPARE(screen->form().step(), LoginStep::documentNumber);
        // Six characters after trimming the blanks around them enable it.
        driver->typeNumber(screen, QStringLiteral("  102030  "));
        QVERIFY(step2->continueButton()->isEnabled());
        driver->typeNumber(screen, QString::fromUtf8(PlatformSimProcess::demoDocumentNumber));
        QVERIFY(step2->continueButton()->isEnabled());
        world->shoot(QStringLiteral("login-step2-document-number"));
        // Typing alone must not reach the directory; the lookup goes out only with the click on
        // the button below.
        QCOMPARE(world->sim.requests(kOrganizationsPath).size(), 0);

        QTest::mouseClick(step2->continueButton(), Qt::LeftButton);
        // The index alone is not enough: waiting for the slide to end as well lets the next clicks
        // meet a page at rest.
        QTRY_VERIFY_WITH_TIMEOUT(screen->pager()->currentIndex() == 2 && !screen->pager()->isMoving(), kTimeout);
        OrganizationStep *step3 = screen->organizationStep();
        QCOMPARE(step3->view(), OrganizationStep::View::list);
        QCOMPARE(step3->list()->count(), 1);
        QCOMPARE(step3->list()->item(0)->text(), QString::fromUtf8(PlatformSimProcess::demoOrganizationName));
        // Even a single organisation is not chosen for the person: the row starts without a tick
        // and the button stays disabled until the click below.
        QVERIFY(ScreenDriver::tickedRows(screen).isEmpty());
        QVERIFY(!step3->chooseButton()->isEnabled());
        // Takes the latest lookup and searches its query for the number typed above. On failure
        // the whole query is printed.
        const QJsonObject lookup = world->sim.requests(kOrganizationsPath).last().toObject();
        QVERIFY2(lookup.value(QStringLiteral("query")).toString().contains(QStringLiteral("documentNumber=1020304050")),
                 qPrintable(lookup.value(QStringLiteral("query")).toString()));

        driver->clickOrganisation(screen, 0);
        QCOMPARE(ScreenDriver::tickedRows(screen), QList<int>{0});
        QVERIFY(step3->chooseButton()->isEnabled());
        world->shoot(QStringLiteral("login-step3-organisations"));

        QTest::mouseClick(step3->chooseButton(), Qt::LeftButton);
        // The main route lies behind the guard, so arriving there already depends on the login;
        // the session is then checked on its own.
        QTRY_COMPARE_WITH_TIMEOUT(world->path(), QStringLiteral("/"), kTimeout);
        QVERIFY(auth().state().isAuthenticated());
        QCOMPARE(auth().state().user()->organizationId, QString::fromUtf8(PlatformSimProcess::demoOrganizationId));
        // The body is searched as raw text, not parsed, so these checks rely on compact JSON with
        // no blank between the colon and the value.
        const QJsonObject init = world->sim.requests(kInitPath).last().toObject();
        QVERIFY(init.value(QStringLiteral("body")).toString().contains(QStringLiteral("\"documentType\":\"CC\"")));
        QVERIFY(init.value(QStringLiteral("body"))
                    .toString()
                    .contains(QStringLiteral("\"documentNumber\":\"1020304050\"")));

        // The break system starts with today's agenda from the login answer.
        BreakSystemNotifier &breaks = world->container->breakSystemProvider();
        QTRY_VERIFY_WITH_TIMEOUT(breaks.state().isRunning, kTimeout);
        QVERIFY(world->todayBreakCount() > 0);

        // The login line shows the number masked to its last four digits.
        const int line = world->console.indexOf(QStringLiteral("🔐 [SimpleLogin] Llamando a authProvider.login"));
        // Guards the at() below, which must not be given the -1 of a line that was not found.
        QVERIFY(line >= 0);
        QCOMPARE(world->console.lines().at(line),
                 QStringLiteral("🔐 [SimpleLogin] Llamando a authProvider.login orgId=900123456, docType=CC, "
                                "docNumber=***4050"));
        QVERIFY(world->console.contains(QStringLiteral("✅ [Login] Autenticación exitosa, navegando a MainApp")));
    }

    // Uses a person with three organisations, then goes back and looks up another person, so that
    // both the single choice and its fate under a new list are covered.
    void organisationListMarksOneEntryAndBackReturnsToTheNumber() {
        SimpleLoginScreen *screen = driver->openLoginScreen();
        QVERIFY(screen);
        QVERIFY(driver->reachOrganisations(screen, QStringLiteral("CC"),
                                           QString::fromUtf8(PlatformSimProcess::severalOrganizationsNumber)));
        OrganizationStep *step3 = screen->organizationStep();
        QCOMPARE(step3->list()->count(), 3);
        QVERIFY(!step3->chooseButton()->isEnabled());
        // Two clicks in a row: the second must take the tick from row 0, leaving row 2 as the only
        // one, and the form must hold that row's id.
        driver->clickOrganisation(screen, 0);
        driver->clickOrganisation(screen, 2);
        QCOMPARE(ScreenDriver::tickedRows(screen), QList<int>{2});
        QCOMPARE(screen->form().selectedOrganizationId(), std::optional<QString>(QStringLiteral("901555777")));
        QVERIFY(step3->chooseButton()->isEnabled());

        QTest::mouseClick(step3->listBackButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(screen->pager()->currentIndex() == 1 && !screen->pager()->isMoving(), kTimeout);
        QCOMPARE(screen->form().step(), LoginStep::documentNumber);
        // Going back keeps the number as typed, so it can be corrected without starting over.
        QCOMPARE(screen->documentNumberStep()->numberField()->text(),
                 QString::fromUtf8(PlatformSimProcess::severalOrganizationsNumber));
        // A different person: the earlier choice is not in the new list, so "Elegir" waits for one.
        driver->typeNumber(screen, QString::fromUtf8(PlatformSimProcess::demoDocumentNumber));
        QTest::mouseClick(screen->documentNumberStep()->continueButton(), Qt::LeftButton);
        // Waiting for the count matters: until the new answer is in, the list may still hold the
        // three earlier entries, and the checks below would read those.
        QTRY_VERIFY_WITH_TIMEOUT(screen->pager()->currentIndex() == 2 && step3->list()->count() == 1, kTimeout);
        QVERIFY(ScreenDriver::tickedRows(screen).isEmpty());
        QVERIFY(!step3->chooseButton()->isEnabled());
    }

    // Every directory and login failure ends in its dialog, with its title and message, on its step.
    void failuresEndInTheirDialog_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("documentType");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("atLogin"); // false: the lookup fails
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");

        const QString demo = QString::fromUtf8(PlatformSimProcess::demoDocumentNumber);
        const QString cc = QStringLiteral("CC");
        const QString notRegistered = QStringLiteral("Usuario No registrado");
        const QString verify = QStringLiteral("Verifica tus datos");
        const QString unknownPerson = QStringLiteral("Los datos ingresados no están asociados a un usuario válido. "
                                                     "Por favor, verifica tu número de documento y organización.");
        const QString noBreaks =
            QStringLiteral("Aún no tienes pausas activas asignadas. Contacta a tu líder de Talento Humano.");

        // The lookup rows share one title and differ in message. JSON and plain text bodies both
        // give a readable text, while the empty body leaves only a general sentence with the
        // status, "Error al obtener organizaciones: 404".
        QTest::newRow("lookup 404 json") << QStringLiteral("directories-404-json") << cc << demo << false
                                         << notRegistered << QStringLiteral("Recurso no encontrado");
        QTest::newRow("lookup 404 text") << QStringLiteral("directories-404-text") << cc << demo << false
                                         << notRegistered << QStringLiteral("Recurso no encontrado");
        QTest::newRow("lookup 404 empty") << QStringLiteral("directories-404-empty") << cc << demo << false
                                          << notRegistered << QStringLiteral("Error al obtener organizaciones: 404");
        QTest::newRow("lookup 400 json") << QStringLiteral("directories-400-json") << cc << demo << false
                                         << notRegistered << QStringLiteral("Solicitud inválida para el directorio");
        QTest::newRow("lookup 400 text") << QStringLiteral("directories-400-text") << cc << demo << false
                                         << notRegistered << QStringLiteral("Solicitud inválida");
        // No scenario is needed here: the number itself is what the simulator does not know.
        QTest::newRow("lookup unknown person")
            << QString() << cc << QStringLiteral("1999999999") << false << notRegistered << unknownPerson;
        QTest::newRow("login unknown user")
            << QStringLiteral("login-unknown-user") << cc << demo << true << verify << unknownPerson;
        // This refusal and the next must look the same to the person, though one is forced by a
        // scenario and the other comes from the document type and number used.
        QTest::newRow("login no breaks") << QStringLiteral("login-no-breaks") << cc << demo << true << verify
                                         << noBreaks;
        QTest::newRow("person without breaks")
            << QString() << QString::fromUtf8(PlatformSimProcess::noBreaksDocumentType)
            << QString::fromUtf8(PlatformSimProcess::noBreaksNumber) << true << verify << noBreaks;
        // A server error is titled "Error" instead of asking to check the data. With an error text
        // in the body that text is shown; with an empty body a general one takes its place.
        QTest::newRow("login 500 with error")
            << QStringLiteral("init-500-error") << cc << demo << true << QStringLiteral("Error")
            << QStringLiteral("Error interno al inicializar la sesión de pausas");
        QTest::newRow("login 500 empty")
            << QStringLiteral("init-500-empty") << cc << demo << true << QStringLiteral("Error")
            << QStringLiteral("Ocurrió un error inesperado. Por favor, intenta nuevamente. Si el problema persiste, "
                              "contacta a soporte técnico.");
    }
    // One body serves both kinds of row and branches on atLogin twice: first to bring the failure
    // about, then to check where the person is left once the dialog is closed.
    void failuresEndInTheirDialog() {
        QFETCH(QString, scenario);
        QFETCH(QString, documentType);
        QFETCH(QString, number);
        QFETCH(bool, atLogin);
        QFETCH(QString, title);
        QFETCH(QString, message);

        SimpleLoginScreen *screen = driver->openLoginScreen();
        QVERIFY(screen);
        // The document types are in; only the calls that follow meet the scenario.
        if (!scenario.isEmpty()) {
            QVERIFY2(world->sim.setScenario(scenario), qPrintable(world->sim.errorString()));
        }
        // Succeeds in the lookup rows too: it brings the screen to step 3 whether or not the
        // directory gives a list. The view checked next tells the two cases apart.
        QVERIFY(driver->reachOrganisations(screen, documentType, number));
        if (atLogin) {
            QCOMPARE(screen->organizationStep()->view(), OrganizationStep::View::list);
            driver->clickOrganisation(screen, 0);
            QTest::mouseClick(screen->organizationStep()->chooseButton(), Qt::LeftButton);
        } else {
            // A refused lookup has no list to show, so step 3 is still in its processing view when
            // the dialog comes up.
            QCOMPARE(screen->organizationStep()->view(), OrganizationStep::View::processing);
        }
        QTRY_VERIFY_WITH_TIMEOUT(errorDialog() != nullptr, kTimeout);
        QCOMPARE(errorDialog()->titleText(), title);
        QCOMPARE(errorDialog()->messageText(), message);
        // Exactly one dialog: a failure must not be reported twice.
        QCOMPARE(DialogOverlay::openDialogs(&world->window).size(), 1);
        // Pictures are taken for two rows only, one for each look of the dialog.
        if (QTest::currentDataTag() == QLatin1String("lookup 404 json")) {
            world->shoot(QStringLiteral("error-dialog-warning"));
        } else if (QTest::currentDataTag() == QLatin1String("login 500 with error")) {
            world->shoot(QStringLiteral("error-dialog-error"));
        }

        // Closing with the button matters, because its follow-up is what clears the stored error;
        // a click outside leaves the error in place, as the next test shows.
        QVERIFY(driver->pressUnderstood());
        QTRY_VERIFY(DialogOverlay::openDialogs(&world->window).isEmpty());
        if (atLogin) {
            // The refusal is cleared and the person stays on step 3 to choose again.
            QVERIFY(!auth().state().error());
            QVERIFY(!auth().state().isAuthenticated());
            QCOMPARE(screen->form().step(), LoginStep::selectOrg);
            QCOMPARE(world->path(), QStringLiteral("/simple-login"));
        } else {
            // After a failed lookup the error is gone and the screen slides back from step 3 to
            // the number, where it can be corrected.
            QVERIFY(!organizations().state().error());
            QTRY_VERIFY_WITH_TIMEOUT(screen->pager()->currentIndex() == 1 && !screen->pager()->isMoving(), kTimeout);
            QCOMPARE(screen->form().step(), LoginStep::documentNumber);
        }
    }

    // Covers the other way out of the dialog: the error outlives it, and the next edit of the
    // number is what removes it.
    void typingAfterAFailedLookupClearsTheStoredError() {
        SimpleLoginScreen *screen = driver->openLoginScreen();
        QVERIFY(screen);
        QVERIFY(driver->reachOrganisations(screen, QStringLiteral("CC"), QStringLiteral("1999999999")));
        QTRY_VERIFY_WITH_TIMEOUT(errorDialog() != nullptr, kTimeout);
        // Closed with a click outside: no follow-up, but the step does not stay on "Procesando...".
        driver->clickOutsideDialog();
        QTRY_VERIFY_WITH_TIMEOUT(screen->pager()->currentIndex() == 1 && !screen->pager()->isMoving(), kTimeout);
        QVERIFY(DialogOverlay::openDialogs(&world->window).isEmpty());
        // Still stored, since closing from outside skipped the follow-up. This also makes the
        // check after the key press meaningful.
        QVERIFY(organizations().state().error());

        // One deleted character is enough: "1999999999" becomes "199999999", and the error must be
        // gone without any wait.
        QTest::keyClick(screen->documentNumberStep()->numberField(), Qt::Key_Backspace);
        QVERIFY(!organizations().state().error());
        QCOMPARE(screen->form().documentNumber(), QStringLiteral("199999999"));
    }

    // A person without organisations gets a view of its own on step 3, with a button that leads to
    // the very start instead of one step back.
    void emptyOrganisationListAndBackToStart() {
        SimpleLoginScreen *screen = driver->openLoginScreen();
        QVERIFY(screen);
        QVERIFY(driver->reachOrganisations(screen, QStringLiteral("CC"),
                                           QString::fromUtf8(PlatformSimProcess::noOrganizationsNumber)));
        OrganizationStep *step3 = screen->organizationStep();
        QCOMPARE(step3->view(), OrganizationStep::View::empty);
        QVERIFY(step3->backToStartButton()->isVisible());
        world->shoot(QStringLiteral("login-step3-no-organisations"));

        QTest::mouseClick(step3->backToStartButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(screen->pager()->currentIndex() == 0 && !screen->pager()->isMoving(), kTimeout);
        // Starting over must empty the form and the widgets alike; the type, the organisation, the
        // number field and the drop-down are each checked.
        QCOMPARE(screen->form().step(), LoginStep::documentType);
        QVERIFY(!screen->form().selectedDocumentType());
        QVERIFY(!screen->form().selectedOrganizationId());
        QVERIFY(screen->documentNumberStep()->numberField()->text().isEmpty());
        // In QComboBox, -1 means that no entry is chosen.
        QCOMPARE(screen->documentTypeStep()->dropDown()->currentIndex(), -1);
    }

    // Most keys go to whichever widget has the focus, not to a named one, so the test breaks as
    // soon as the focus is not where a person would expect it.
    void wholeLoginWithTheKeyboardAlone() {
        SimpleLoginScreen *screen = driver->openLoginScreen();
        QVERIFY(screen);
        // The drop-down must have the keyboard without a click. The cast gives both sides of the
        // comparison the same pointer type, which the macro needs.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(),
                                  static_cast<QWidget *>(screen->documentTypeStep()->dropDown()), kTimeout);
        QVERIFY(driver->keyDocumentType(screen, QStringLiteral("CC")));
        DocumentNumberStep *step2 = screen->documentNumberStep();
        // This wait has to come before the typing: without it the digits could still go to the
        // drop-down.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(step2->numberField()), kTimeout);
        QTest::keyClicks(QApplication::focusWidget(),
                         QString::fromUtf8(PlatformSimProcess::severalOrganizationsNumber));
        // Tab order on step 2: number, "Atrás", "Continuar".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(step2->backButton()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(step2->continueButton()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        OrganizationStep *step3 = screen->organizationStep();
        // The focus must move into the list by itself once the organisations are there; only then
        // are its rows counted.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(step3->list()), kTimeout);
        QCOMPARE(step3->list()->count(), 3);
        // Arrow keys walk the list; Space chooses the entry under the keyboard.
        QTest::keyClick(step3->list(), Qt::Key_Down);
        QTest::keyClick(step3->list(), Qt::Key_Down);
        QVERIFY(ScreenDriver::tickedRows(screen).isEmpty());
        QTest::keyClick(step3->list(), Qt::Key_Up);
        QTest::keyClick(step3->list(), Qt::Key_Space);
        QCOMPARE(ScreenDriver::tickedRows(screen), QList<int>{step3->list()->currentRow()});
        // Tab order on step 3: list, "Atrás", "Elegir". Return on the last one sends the login.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(step3->listBackButton()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(step3->chooseButton()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(world->path(), QStringLiteral("/"), kTimeout);
        QVERIFY(auth().state().isAuthenticated());
    }

    // findChildren goes through the whole tree, hidden widgets included, so steps that are not on
    // show are checked as well.
    void everyInputAndButtonHasAnAccessibleName() {
        SimpleLoginScreen *screen = driver->openLoginScreen();
        QVERIFY(screen);
        const auto widgets = screen->findChildren<QWidget *>();
        int checked = 0;
        for (QWidget *w : widgets) {
            if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                qobject_cast<QListWidget *>(w)) {
                // An editable drop-down keeps a line edit as its child. The name belongs on the
                // drop-down, so that inner field is left out of the check and of the count.
                if (qobject_cast<QLineEdit *>(w) && qobject_cast<QComboBox *>(w->parentWidget())) {
                    continue; // the drop-down's own editor
                }
                // The failure text gives the object name and the class, as a widget without an
                // accessible name would otherwise be hard to find.
                QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName() + QLatin1Char(' ') +
                                                                    QString::fromLatin1(w->metaObject()->className())));
                ++checked;
            }
        }
        // Without a lower bound the test would also pass when the search found no widgets at all.
        QVERIFY(checked >= 8);
    }
};

#include "tst_login_flow.moc"

// Lets a runner create the test through QObject alone, since the class is not declared in a
// header.
std::unique_ptr<QObject> makeTstLoginFlow() {
    return std::make_unique<TstLoginFlow>();
}

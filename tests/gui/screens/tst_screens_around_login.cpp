/*
 * Exercises the screens a person meets before and just after signing in, against a simulated
 * platform. A test picks the simulator's scenario first and opens a route second, so that the
 * first request already meets the chosen answer. It then finds widgets by type or object name and
 * polls them, because answers arrive through the event loop. The world and the driver are built
 * anew for each test and shared through two members. Failure tests switch the scenario back before
 * pressing retry, which shows that the screen recovers without being reopened.
 */
#include "screen_driver.h"
#include "screen_world.h"

#include "core/session/auth_notifier.h"
#include "gui/dialogs/error_dialog.h"
#include "gui/screens/company_selection_screen.h"
#include "gui/screens/document_type_step.h"
#include "gui/screens/login_page.h"
#include "gui/screens/simple_login_screen.h"
#include "gui/screens/splash_screen.h"
#include "gui/shell/app_router.h"
#include "gui/shell/dialog_overlay.h"
#include "gui/widgets/custom_button.h"
#include "gui/widgets/custom_input.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace movola;
using namespace movola::test;

namespace {

// Upper limit in milliseconds for waits on the simulator. The QTRY macros return as soon as the
// condition holds, so a generous value costs time only when a test fails.
constexpr int kTimeout = 20000;
const QString kExpired = QString::fromUtf8(AuthState::kSessionExpiredMessage);

} // namespace

// The splash screen, the document-type failure, the session-expired dialog, the older login page
// and the company-selection route.
class TstScreensAroundLogin : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ScreenWorld> world;
    std::unique_ptr<ScreenDriver> driver;

    // Null when no dialog is open and also when the top card is of another type, so callers wait
    // for non-null before reading it. It is looked up on every call because a closed dialog's
    // pointer must not be kept.
    ErrorDialog *errorDialog() const { return qobject_cast<ErrorDialog *>(world->topDialogCard()); }
    AuthNotifier &auth() const { return world->container->authProvider(); }
    // The cast to int is needed because QCOMPARE wants both sides to have the same type, and the
    // tests compare with plain int literals.
    int openDialogCount() const { return static_cast<int>(DialogOverlay::openDialogs(&world->window).size()); }

private slots:
    void init() {
        world = std::make_unique<ScreenWorld>(QStringList{QStringLiteral("--slow-ms"), QStringLiteral("1500")});
        QString error;
        QVERIFY2(world->start(&error), qPrintable(error));
        driver = std::make_unique<ScreenDriver>(*world);
    }
    void cleanup() {
        // The driver was built from *world, so it goes first. If init() failed before creating it,
        // resetting the empty pointer does nothing.
        driver.reset();
        world.reset();
    }

    void splashShowsTheFailureAndRetryRecovers() {
        QVERIFY(world->sim.setScenarios({QStringLiteral("token-unauthorized"), QStringLiteral("slow-token")}));
        world->open(QStringLiteral("/splash"));
        auto *splash = world->page<SplashScreen>();
        QVERIFY(splash);
        // Checked without polling: the connecting view has to be seen before the failure replaces
        // it, which is what the slow scenario leaves time for.
        QCOMPARE(splash->view(), SplashScreen::View::connecting);
        QVERIFY(world->console.contains(QStringLiteral("✅ [SplashScreen] Screen inicializado")));
        world->shoot(QStringLiteral("splash-loading"));

        QTRY_COMPARE_WITH_TIMEOUT(splash->view(), SplashScreen::View::failed, kTimeout);
        // The splash keeps the "Exception: " prefix in its text, unlike the document-type error in
        // the next test.
        QCOMPARE(splash->errorText(), QStringLiteral("Exception: Servicio fuera de línea, contacte a soporte."));
        QVERIFY(splash->retryButton()->isVisible());
        // Shown whole: every wrapped line has its height.
        auto *errorLabel = splash->findChild<QLabel *>(QStringLiteral("splashErrorText"));
        QVERIFY(errorLabel);
        // heightForWidth gives the height the wrapped text needs at the label's present width. It
        // is polled because the layout may settle after the text has changed.
        QTRY_VERIFY(errorLabel->height() >= errorLabel->heightForWidth(errorLabel->width()));
        world->shoot(QStringLiteral("splash-error"));

        // The scenario changes before the click, so the retried request is the first one to get
        // the good answer.
        QVERIFY(world->sim.setScenario(QStringLiteral("default")));
        QTest::mouseClick(splash->retryButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(world->path(), QStringLiteral("/simple-login"), kTimeout);
        QVERIFY(world->page<SimpleLoginScreen>());
    }

    void failedDocumentTypesShowTheirRetry() {
        QVERIFY(world->sim.setScenario(QStringLiteral("directories-404-json")));
        world->open(QStringLiteral("/splash"));
        QTRY_VERIFY_WITH_TIMEOUT(world->page<SimpleLoginScreen>(), kTimeout);
        SimpleLoginScreen *screen = world->page<SimpleLoginScreen>();
        auto *errorText = screen->findChild<QLabel *>(QStringLiteral("documentTypesError"));
        QVERIFY(errorText);
        // findChild also returns hidden widgets, so finding the label says nothing about an error
        // being shown. Visibility has to be awaited separately.
        QTRY_VERIFY_WITH_TIMEOUT(errorText->isVisible(), kTimeout);
        // The failure's text form, without "Exception: ".
        QCOMPARE(errorText->text(), QStringLiteral("Recurso no encontrado"));
        auto *retry = screen->findChild<QPushButton *>(QStringLiteral("documentTypesRetry"));
        QVERIFY(retry && retry->isVisible());

        QVERIFY(world->sim.setScenario(QStringLiteral("default")));
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(screen->documentTypeStep()->dropDown()->isVisible(), kTimeout);
        QCOMPARE(screen->documentTypeStep()->dropDown()->count(), 5);
    }

    void sessionExpiredDialogOpensOnceForTheMessage() {
        SimpleLoginScreen *screen = driver->openLoginScreen();
        QVERIFY(screen);
        QCOMPARE(openDialogCount(), 0);

        // The expiry is raised on the session state itself, with the login screen already open.
        // The dialog must therefore come from the screen reacting to a state change.
        awaitTask(auth().handleSessionExpired());
        QCOMPARE(auth().state().error(), std::optional<QString>(kExpired));
        QTRY_VERIFY_WITH_TIMEOUT(errorDialog() != nullptr, kTimeout);
        QCOMPARE(errorDialog()->titleText(), QStringLiteral("Error"));
        QCOMPARE(errorDialog()->messageText(), kExpired);
        QVERIFY(screen->isShowingSessionExpiredDialog());

        // A further state with the same message opens nothing more.
        awaitTask(auth().handleSessionExpired());
        // Gives a wrongly queued second dialog the chance to open. Without this turn of the event
        // loop the count could be 1 merely because nothing had run yet.
        QCoreApplication::processEvents();
        QCOMPARE(openDialogCount(), 1);

        // "Entendido" clears the error; the guard lets a later expiry show again.
        QVERIFY(driver->pressUnderstood());
        QTRY_COMPARE(openDialogCount(), 0);
        QVERIFY(!auth().state().error());
        // The guard is released when the screen resumes, on the turn after the dialog closed.
        QTRY_VERIFY(!screen->isShowingSessionExpiredDialog());
        // The third expiry carries the same message as the first two. The count can go from 0 back
        // to 1 only if the released guard lets the message through again.
        awaitTask(auth().handleSessionExpired());
        QTRY_COMPARE(openDialogCount(), 1);
    }

    void sessionExpiredDialogOnArrival() {
        // The error is set before the login screen exists, so the screen has to look at the
        // current state when it opens and cannot rely on a later change.
        awaitTask(auth().handleSessionExpired());
        world->open(QStringLiteral("/simple-login"));
        QTRY_VERIFY_WITH_TIMEOUT(errorDialog() != nullptr, kTimeout);
        QCOMPARE(errorDialog()->messageText(), kExpired);
        QCOMPARE(openDialogCount(), 1);
        // A click outside closes it without clearing the error.
        driver->clickOutsideDialog();
        QTRY_COMPARE(openDialogCount(), 0);
        QCOMPARE(auth().state().error(), std::optional<QString>(kExpired));
    }

    void olderLoginPageLogsIn() {
        world->open(QStringLiteral("/login"));
        auto *page = world->page<LoginPage>();
        QVERIFY(page);
        QVERIFY(world->console.contains(QStringLiteral("🔍 [LoginPage] Construyendo widget...")));
        // The form opens up in steps: the number field appears once a type is chosen, and the
        // button is enabled once organization, type and number are filled in.
        QVERIFY(!page->documentNumberInput()->isVisible());
        QVERIFY(!page->button()->isEnabled());
        QCOMPARE(page->button()->text(), QStringLiteral("Iniciar Sesión"));
        world->shoot(QStringLiteral("login-page"));

        // The leading space must not reach the session: the last check of this test compares the
        // stored organization with the bare id. The number is typed with a trailing space for the
        // same reason.
        QTest::keyClicks(page->organizationInput()->lineEdit(),
                         QStringLiteral(" ") + QLatin1String(PlatformSimProcess::demoOrganizationId));
        QComboBox *types = page->documentTypeInput()->comboBox();
        QCOMPARE(types->count(), 3);
        // Index -1 means nothing is chosen yet, so the single Down key below moves to row 0.
        QCOMPARE(types->currentIndex(), -1);
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down); // "Cédula de Ciudadanía"
        QCOMPARE(page->form().documentTypeLabel, QStringLiteral("Cédula de Ciudadanía"));
        QVERIFY(page->documentNumberInput()->isVisible());
        QVERIFY(!page->button()->isEnabled());
        QTest::keyClicks(page->documentNumberInput()->lineEdit(),
                         QLatin1String(PlatformSimProcess::demoDocumentNumber) + QStringLiteral(" "));
        QVERIFY(page->button()->isEnabled());
        world->shoot(QStringLiteral("login-page-filled"));

        QTest::mouseClick(page->button(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(world->path(), QStringLiteral("/"), kTimeout);
        QVERIFY(world->console.contains(QStringLiteral("✅ [LoginPage] Usuario autenticado, navegando a MainApp...")));
        // The form held the label "Cédula de Ciudadanía", while the session holds the code "CC".
        // Reading the user here relies on the wait for "/" above, which shows that the login went
        // through.
        QCOMPARE(auth().state().user()->documentType, QStringLiteral("CC"));
        QCOMPARE(auth().state().user()->organizationId, QString::fromUtf8(PlatformSimProcess::demoOrganizationId));
    }

    void companySelectionNeedsItsArguments() {
        // Opens a valid route first, so that there is a known path to compare with after the
        // refused one.
        world->open(QStringLiteral("/simple-login"));
        try {
            world->open(QStringLiteral("/company-selection"));
            QFAIL("the route opened without its arguments");
        } catch (const RouteError &error) {
            // The exception must name the argument type that is missing. The path check that
            // follows shows that a refused route leaves the current page in place.
            QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("CompanySelectionRouteArgs")),
                     error.what());
        }
        QCOMPARE(world->path(), QStringLiteral("/simple-login"));
        world->router->replace(QStringLiteral("/company-selection"), QVariant::fromValue(CompanySelectionRouteArgs{
                                                                         QStringLiteral("CC"), QStringLiteral("1")}));
        QVERIFY(world->page<CompanySelectionScreen>());
    }
};

#include "tst_screens_around_login.moc"

// Lets a runner elsewhere create the test without seeing its class. The caller owns the object,
// and a QObject is what QTest::qExec takes.
std::unique_ptr<QObject> makeTstScreensAroundLogin() {
    return std::make_unique<TstScreensAroundLogin>();
}

// The desktop shell as a person meets it: the tray menu following the login, the warnings before
// the tray, the tray's actions on the real break window, the About dialog, the logout from the
// tray and the database gate. Everything runs in the test session with the real main window, tray
// icon, SQLite file, keychain, break window host and the platform simulator.
#include "await_task.h"
#include "shell_world.h"

#include "core/breaksystem/break_modal_service.h"
#include "core/breaksystem/break_system_notifier.h"
#include "core/breakwindow/webview_manager.h"
#include "core/platform/secure_store.h"
#include "core/session/auth_notifier.h"
#include "gui/screens/document_number_step.h"
#include "gui/screens/document_type_step.h"
#include "gui/screens/organization_step.h"
#include "gui/screens/simple_login_screen.h"
#include "gui/shell/app.h"
#include "gui/shell/app_initializer.h"
#include "gui/shell/app_router.h"
#include "gui/shell/desktop_shell_placeholder.h"
#include "gui/shell/dialog_overlay.h"
#include "gui/shell/main_window.h"
#include "gui/shell/message_dialog.h"
#include "gui/shell/minimize_warning_dialog.h"
#include "gui/shell/movola_page.h"
#include "gui/shell/system_tray.h"
#include "gui/shell/window_service.h"
#include "gui/updates/update_check_gate.h"
#include "recording_launcher.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest>

using namespace movola;
using movola::test::ShellWorld;
using nlohmann::ordered_json;

namespace {

// The whole menu in order, so an extra, missing or moved entry fails the comparison. `sound` is
// "Activado" or "Desactivado".
QStringList kLoggedOutMenu(const QString &sound) {
    return {"Sonido de pausas: " + sound, "Buscar actualización", "Acerca de", "-", "Salir"};
}

// Differs from the logged-out menu by "Abrir WebView" at the top and by "Cerrar sesión" with a
// separator of its own before "Salir".
QStringList kLoggedInMenu(const QString &sound) {
    return {
        "Abrir WebView", "Sonido de pausas: " + sound, "Buscar actualización", "Acerca de", "-", "Cerrar sesión", "-",
        "Salir"};
}

// The texts of the labels inside `widget`, in layout order.
QStringList labelTexts(const QWidget *widget) {
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>()) {
        // Labels without text, such as those that hold a picture, are left out so that callers can
        // compare complete lists.
        if (!label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts;
}

QString notificationText(const MainWindow &window) {
    const auto bars = window.findChildren<QLabel *>(QStringLiteral("notificationBar"));
    // Several bars may exist at once, so the last one found is read. With none, the empty text
    // makes a comparison fail instead of dereferencing nothing.
    return bars.isEmpty() ? QString() : bars.last()->text();
}

// Counts the times a widget is shown.
class ShowCounter final : public QObject {
public:
    // Counting events also catches a window that is shown and hidden again between two checks,
    // which isVisible() would miss. Qt drops the filter by itself when this object is destroyed.
    explicit ShowCounter(QWidget *widget) { widget->installEventFilter(this); }
    int shows = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show) {
            ++shows;
        }
        return false;
    }
};

// Records the widths a widget takes.
class ResizeRecorder final : public QObject {
public:
    // The list belongs to the caller and must outlive the recorder, so declare it first.
    ResizeRecorder(QWidget *widget, QList<int> &widths) : _widths(widths) { widget->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Resize) {
            _widths << static_cast<QWidget *>(watched)->width();
        }
        return false;
    }

private:
    QList<int> &_widths;
};

// A macro and not a function, because QVERIFY2 fails a test by returning from the function it is
// written in. From a helper the test body would carry on with an unready world.
#define REQUIRE_WORLD(world)                                                                                           \
    do {                                                                                                               \
        QString error_;                                                                                                \
        QVERIFY2((world).ready(&error_), qPrintable(error_));                                                          \
    } while (false)

} // namespace

class TstShellGui : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failure here stops the run before any test, since without a tray host the shell tests
    // would fail for a reason that is not theirs.
    void initTestCase() { QVERIFY2(SystemTray::isAvailable(), "the test session provides a tray host"); }

    void autostartStaysInTheTrayAndTheMenuFollowsTheLogin() {
        ShellWorld world;
        REQUIRE_WORLD(world);
        // Set before the shell is built, so that the first menu already reads "Desactivado".
        world.preferences.setBool("break_sound_enabled", false);
        // The shell is built by hand instead of through world.start(), so that the counter is
        // attached to the main window before the tray set-up or the shell start could show it.
        world.shell = std::make_unique<DesktopShell>(*world.container, [&](int code) { world.exitCodes << code; });
        ShowCounter shows(&world.shell->mainWindow());
        QVERIFY(world.drive(world.shell->initTray(true)));
        world.shell->startShell();

        QVERIFY(world.console.contains("✅ [Bootstrap] Aplicación de escritorio inicializada"));
        QVERIFY(world.shell->tray().isVisible());
        QCOMPARE(world.shell->tray().toolTip(), QString("Movola - Brisavel"));
        QCOMPARE(world.menuLabels(), kLoggedOutMenu("Desactivado"));
        QVERIFY(world.waitFor([&] { return world.currentPath() == "/splash"; }));

        QVERIFY(world.login());
        QVERIFY2(world.waitFor([&] { return world.menuLabels() == kLoggedInMenu("Desactivado"); }),
                 qPrintable(world.menuLabels().join('|')));
        // The shared client's requests are logged: on the console and at the log intake.
        QVERIFY(world.console.indexOf("http_request method=POST") >= 0);
        bool shipped = false;
        // Log lines travel to the intake on their own schedule. This allows up to 60 rounds of 500
        // ms, about 30 s, and stops at the first batch that holds the request.
        for (int i = 0; i < 60 && !shipped; ++i) {
            world.pass(500);
            shipped = QJsonDocument(world.sim.logBatches()).toJson().contains("http_request method=POST");
        }
        QVERIFY(shipped);

        world.drive(world.container->authProvider().logout());
        QVERIFY2(world.waitFor([&] { return world.menuLabels() == kLoggedOutMenu("Desactivado"); }),
                 qPrintable(world.menuLabels().join('|')));
        QVERIFY(world.console.contains("🔒 [AppInitializer] Logout detectado, invalidando tipos de documentos..."));
        // Covers the whole run, login and logout included: the window must not have appeared even
        // for a moment.
        QCOMPARE(shows.shows, 0);
        QVERIFY(!world.windowVisible());
        QVERIFY(world.exitCodes.isEmpty());
    }

    void accessTokenAloneIsLoggedOut() {
        ShellWorld world(ShellWorld::Options{false});
        REQUIRE_WORLD(world);
        // Written before the start, so that the start-up finds the token in the store. Without the
        // rest of a session it must not count as a login, and the menu stays the logged-out one.
        QVERIFY(world.drive(world.container->secureStorageProvider().write("access_token", "header.payload.sig")));
        world.start(true);
        QCOMPARE(world.menuLabels(), kLoggedOutMenu("Activado"));
        QVERIFY(world.console.contains("🔍 [WindowService] Estado de autenticación: NO LOGEADO"));
    }

    // The main window's close and minimise buttons, and the two ways to answer the warning.
    void warningBeforeTheTray_data() {
        // Two buttons times two answers give the four rows. The row name tells which button is
        // pressed and how the warning is answered.
        QTest::addColumn<bool>("closeButton");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("close, Cancelar") << true << false;
        QTest::newRow("close, Minimizar with the box ticked") << true << true;
        QTest::newRow("minimise, Cancelar") << false << false;
        QTest::newRow("minimise, Minimizar with the box ticked") << false << true;
    }

    void warningBeforeTheTray() {
        QFETCH(bool, closeButton);
        QFETCH(bool, confirm);
        ShellWorld world(ShellWorld::Options{false});
        REQUIRE_WORLD(world);
        world.start(false);
        MainWindow &window = world.shell->mainWindow();
        QVERIFY(world.waitFor([&] { return window.isVisible(); }));
        // Shared by the first and the second press, so that both go through the same route: a
        // close request or a change of the window state.
        const auto press = [&] {
            if (closeButton) {
                window.close();
            } else {
                window.setWindowState(Qt::WindowMinimized);
            }
        };

        press();
        QVERIFY(world.waitFor([&] { return world.openDialogCard() != nullptr; }));
        QVERIFY(labelTexts(world.openDialogCard()).contains("Minimizando a la bandeja"));
        if (confirm) {
            // The ticked box is what leads to "dont_show_minimize_warning" being stored, which is
            // checked below.
            world.openDialogCard()->findChild<QCheckBox *>()->setChecked(true);
            QVERIFY(world.clickDialogButton("Minimizar"));
            QVERIFY(world.waitFor([&] { return !window.isVisible(); }));
            QCOMPARE(world.preferences.values.value("dont_show_minimize_warning"), QVariant(true));
            QCOMPARE(notificationText(window), QString("Aplicación minimizada a la bandeja del sistema"));
            // Brings the window back, because the second press has to start from a visible window.
            window.show();
            QVERIFY(world.waitFor([&] { return window.isVisible(); }));
        } else {
            QVERIFY(world.clickDialogButton("Cancelar"));
            QVERIFY(world.waitFor([&] { return world.openDialogCard() == nullptr; }));
            // Leaves time for a late hide. Checked right after the dialog closed, the window could
            // still be visible although it was about to go.
            world.pass(300);
            QVERIFY(window.isVisible());
            QVERIFY(!(window.windowState() & Qt::WindowMinimized));
            // Cancelling also records that the warning was shown, so the second press skips the
            // dialog in the Cancelar rows as well.
            QCOMPARE(world.preferences.values.value("minimize_warning_shown"), QVariant(true));
        }

        // Never again: the next press hides the window at once.
        press();
        QVERIFY(world.waitFor([&] { return !window.isVisible(); }));
        QVERIFY(world.openDialogCard() == nullptr);
        QVERIFY(world.exitCodes.isEmpty());
    }

    // The card grows from 0.8 of its size on an elastic curve (past full size, then back) while it
    // fades in, and stands at its full size once the opening is over.
    void warningDialogOpensWithItsAnimation() {
        // Uses a bare main window without a world, so the animation runs in real time and is
        // polled with Qt's own macros.
        MainWindow window;
        window.resize(MainWindow::kWidth, MainWindow::kHeight);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Nothing awaits the answer here. The task is kept in a variable so that the question
        // stays open while the card is observed.
        auto answer = MinimizeWarningDialog::ask(&window, false);
        QWidget *card = DialogOverlay::openDialogs(&window).last()->card();
        QList<int> widths;
        // Attached right after the dialog is asked for, so that the small first sizes of the
        // growth are recorded too.
        ResizeRecorder recorder(card, widths);
        QTRY_VERIFY(card->graphicsEffect() != nullptr);
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(card->graphicsEffect());
        QVERIFY(fade && fade->opacity() < 1.0);
        // The opacity effect serves as the sign of a running animation: it appears with the fade
        // and is removed at the end. Only after that is the card's width its full width.
        QTRY_VERIFY_WITH_TIMEOUT(card->graphicsEffect() == nullptr, 2000);
        const int full = card->width();
        QVERIFY(full <= MinimizeWarningDialog::kMaxWidth);
        QVERIFY(!widths.isEmpty());
        // With a full width of 400 the smallest recorded width must lie between 318 and 322: 0.8
        // of 400 is 320, with 2 pixels of room for rounding.
        const int smallest = *std::min_element(widths.begin(), widths.end());
        const int largest = *std::max_element(widths.begin(), widths.end());
        QVERIFY2(qAbs(smallest - qRound(full * 0.8)) <= 2, qPrintable(QString("%1 of %2").arg(smallest).arg(full)));
        // The elastic curve has to overshoot. A plain growth to full size would give a largest
        // width equal to `full` and fail here.
        QVERIFY2(largest > full, qPrintable(QString("%1 of %2").arg(largest).arg(full)));
        // Ends the dialog with an empty answer, so that the question is not left open when the
        // window goes out of scope.
        DialogOverlay::finish(card, QVariant());
    }

    void trayOpensTheBreakWindowAndFollowsTheSound() {
        ShellWorld world;
        REQUIRE_WORLD(world);
        world.start(true);
        QVERIFY(world.login());
        // world.login() works on the session state and does not pass through the login screen, so
        // the test changes the route itself.
        world.shell->app().router()->replace("/");
        MainWindow &window = world.shell->mainWindow();
        QVERIFY(world.waitFor([&] { return world.console.contains("🙈 [MovolaPage] Ventana principal ocultada"); }));
        QVERIFY(!window.isVisible());

        // Left click: the next break's page opens in a break window.
        Q_EMIT world.shell->tray().icon()->activated(QSystemTrayIcon::Trigger);
        // The longer limit leaves room for the real host process to start and load its page.
        QVERIFY(world.waitFor(
            [&] { return world.console.contains("✅ [WindowService] WebView abierto desde la bandeja"); }, 60000));
        // The expected address is asked from the same service of the container, so the test does
        // not fix a URL that depends on the schedule.
        QString expected;
        world.drive([](BreakModalService &modal, QString &url) -> QCoro::Task<> {
            url = co_await modal.getNextBreakUrl();
        }(world.container->breakModalServiceProvider(), expected));
        QVERIFY(world.waitFor([&] { return world.js("location.href") == ordered_json(expected.toStdString()); }));
        QCOMPARE(world.hostProcesses(), 1);

        // "Abrir WebView" with the window open reloads it: no second host.
        QVERIFY(world.js("window.__shellMarker = 7; true") == true);
        // A page's global variables vanish when it is reloaded. The marker 7 set above must
        // therefore become undefined, while the host count of 1 shows that the same window was
        // used again.
        QVERIFY(world.clickMenu("openWebview"));
        QVERIFY(world.waitFor(
            [&] { return world.console.contains("✅ [WindowService] WebView restaurado desde la bandeja"); }));
        QVERIFY(world.waitFor([&] { return world.js("window.__shellMarker === undefined") == true; }));
        QCOMPARE(world.hostProcesses(), 1);

        // Sound from the tray: label, notification, and the page's switch without a reload.
        const QString track = "(function(){var w=document.getElementById('__movola_sound_toggle_wrapper');"
                              "return w ? w.querySelector('.__movola_sound_switch_track').style.background : null;})()";
        // The script yields null until the switch is in the page, so this also waits for it to
        // appear. Green, rgb(16, 201, 90), means sound on, and grey, rgb(209, 213, 219), means
        // sound off.
        QVERIFY(world.waitFor([&] { return world.js(track) == "rgb(16, 201, 90)"; }));
        // The opposite use of the marker: 8 must still be there after the switch has changed,
        // which proves that the page was updated in place. The trailing "true" gives the script a
        // result to check.
        QVERIFY(world.js("window.__shellMarker = 8; true") == true);
        QVERIFY(world.clickMenu("toggleBreakSound"));
        QVERIFY(world.waitFor([&] { return world.menuLabels() == kLoggedInMenu("Desactivado"); }));
        QCOMPARE(notificationText(window), QString("Sonido de pausas desactivado"));
        QVERIFY(world.console.contains("🔊 [WindowService] toggleBreakSoundFromTray enabled=false"));
        QVERIFY(world.waitFor([&] { return world.js(track) == "rgb(209, 213, 219)"; }));
        QVERIFY(world.js("window.__shellMarker") == 8);

        // Sound from the page: the tray follows at once.
        QVERIFY(world.js("document.getElementById('__movola_sound_toggle_btn').click(); true") == true);
        QVERIFY(world.waitFor([&] { return world.menuLabels() == kLoggedInMenu("Activado"); }));
        // The tray had switched the sound off, so the click in the page turns it on again. The
        // preference must follow as well as the label.
        QCOMPARE(world.preferences.getBool("break_sound_enabled"), std::optional<bool>(true));
    }

    void breakWindowClosedByTheUserWarnsOnce() {
        ShellWorld world(ShellWorld::Options{false});
        REQUIRE_WORLD(world);
        world.start(true);
        MainWindow &window = world.shell->mainWindow();
        WindowService &service = world.shell->windowService();
        bool done = false;
        // Started without drive(), because the call finishes only after the dialog has been
        // answered, and the answer comes from this same function further down. `done` reports the
        // end.
        auto first = [](WindowService &s, bool &d) -> QCoro::Task<> {
            co_await s.showWebViewCloseWarning();
            d = true;
        }(service, done);
        QVERIFY(world.waitFor([&] { return world.openDialogCard() != nullptr; }));
        QVERIFY(window.isVisible());
        const QStringList texts = labelTexts(world.openDialogCard());
        QVERIFY(texts.contains("Cerrar ventana de pausa"));
        QVERIFY(world.clickDialogButton("Entendido"));
        QVERIFY(world.waitFor([&] { return done; }));
        // The window stays open after this warning, whereas the About dialog hides it again.
        QVERIFY(window.isVisible());
        QCOMPARE(world.preferences.values.value("webview_close_warning_shown"), QVariant(true));
        QVERIFY(world.console.contains("✅ [WindowService] Preferencia guardada: ya mostrado"));

        // Emptied so that the messages checked below can come from the second call alone.
        world.console.clear();
        // drive() can be used this time: the preference is already stored, so the call ends
        // without waiting for anyone.
        QVERIFY(world.drive(service.showWebViewCloseWarning()));
        QVERIFY(world.console.contains("ℹ️ [WindowService] Diálogo de WebView ya fue mostrado anteriormente"));
        QVERIFY(world.openDialogCard() == nullptr);
    }

    void aboutShowsTheWindowOnlyForTheDialog() {
        ShellWorld world(ShellWorld::Options{false});
        REQUIRE_WORLD(world);
        world.start(true);
        MainWindow &window = world.shell->mainWindow();
        QVERIFY(!window.isVisible());
        QVERIFY(world.clickMenu("about"));
        QVERIFY(world.waitFor([&] { return world.openDialogCard() != nullptr; }));
        QVERIFY(window.isVisible());
        // Read through the service, so the expected text follows whatever version this build
        // reports.
        const WindowService::AboutVersionInfo info = world.shell->windowService()._readVersionInfo();
        // Compares the complete list, so the dialog may hold no other label with text.
        QCOMPARE(
            labelTexts(world.openDialogCard()),
            (QStringList{"Brisavel", "Movola - Brisavel", QString("Versión %1+%2").arg(info.version, info.build)}));
        QVERIFY(world.clickDialogButton("Entendido"));
        // The window was hidden when About was chosen and must be hidden again. It was shown for
        // the dialog alone.
        QVERIFY(world.waitFor([&] { return !window.isVisible(); }));
    }

    void trayUpdateCheckOutlivesThePageItBeganOn() {
        // The answer comes after the splash has replaced itself by the login screen.
        ShellWorld world;
        REQUIRE_WORLD(world);
        // The delay of 3000 ms keeps the answer back until the splash has given way to the login
        // screen. If the answer came sooner, the test would not cover the page change.
        QVERIFY(world.sim.setSettings(QJsonObject{{"slowMs", 3000}}));
        QVERIFY(world.sim.setScenario("slow-update"));
        world.start(true);
        QCOMPARE(world.currentPath(), QString("/splash"));
        // Wherever in the window the dialog stands.
        const auto dialogNamed = [&](const char *name) {
            // Searches the whole window by object name, so the result does not depend on which
            // dialog is on top. Hidden widgets are found too, hence the check for visibility.
            QWidget *card = world.shell->mainWindow().findChild<QWidget *>(QLatin1String(name));
            return card && card->isVisible();
        };
        QVERIFY(world.clickMenu("checkUpdate"));
        QVERIFY(world.waitFor([&] { return dialogNamed("updateCheckingDialog"); }));
        // The order matters: the checking dialog is seen on the splash, then the route changes,
        // and the same dialog must still be there before the answer arrives.
        QVERIFY(world.waitFor([&] { return world.currentPath() == "/simple-login"; }));
        QVERIFY(dialogNamed("updateCheckingDialog"));
        QVERIFY(world.waitFor([&] { return dialogNamed("updateUpToDateDialog"); }));
        QVERIFY(!world.console.contains("ℹ️ [WindowService] No hay actualizaciones disponibles"));
        QVERIFY(world.clickDialogButton("Entendido"));
        QVERIFY(world.waitFor([&] { return !world.windowVisible(); }));
    }

    void trayUpdateCheckBeforeTheShellIsUp() {
        // The tray menu exists from the tray's set-up on, before the application shell: a check
        // asked for then runs once the shell is up instead of being dropped.
        ShellWorld world;
        REQUIRE_WORLD(world);
        // world.start() would set up the tray and the shell in one go. The steps are taken singly
        // here to click the menu between them. The closing check waits the full 1500 ms, since it
        // succeeds only if no dialog appears.
        world.shell = std::make_unique<DesktopShell>(*world.container, [&](int code) { world.exitCodes << code; });
        QVERIFY(world.drive(world.shell->initTray(true)));
        QVERIFY(world.clickMenu("checkUpdate"));
        QVERIFY(world.clickMenu("checkUpdate"));
        world.shell->startShell();
        const auto dialogNamed = [&](const char *name) {
            QWidget *card = world.shell->mainWindow().findChild<QWidget *>(QLatin1String(name));
            return card && card->isVisible();
        };
        QVERIFY(world.waitFor([&] { return dialogNamed("updateUpToDateDialog"); }));
        QVERIFY(world.clickDialogButton("Entendido"));
        QVERIFY(world.waitFor([&] { return !world.windowVisible(); }));
        // The second click joined the first check instead of starting a second one: no other
        // dialog comes up.
        QVERIFY(!world.waitFor([&] { return world.openDialogCard() != nullptr; }, 1500));
    }

    void startUpPromptOutlivesTheSplash_data() {
        // A row names the simulator's scenarios, whether the update runs silently, the button
        // pressed on the prompt and the expected end. The silent row presses nothing, because no
        // prompt may appear.
        QTest::addColumn<QStringList>("scenarios");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("answer"); // the button pressed on the prompt, if one is expected
        QTest::addColumn<QString>("outcome"); // installed | postponed | failed
        QTest::newRow("update now after the login screen came") << QStringList{"update-newer"} << false
                                                                 << "Actualizar ahora" << "installed";
        QTest::newRow("remind later, then a new start") << QStringList{"update-newer"} << false << "Recordar luego"
                                                        << "postponed";
        QTest::newRow("metadata slower than the bootstrap token")
            << QStringList{"slow-update", "update-newer"} << false << "Actualizar ahora" << "installed";
        QTest::newRow("download fails after the page changed") << QStringList{"update-bad-checksum"} << false
                                                               << "Actualizar ahora" << "failed";
        QTest::newRow("silent mode, window hidden") << QStringList{"update-newer"} << true << QString() << "installed";
    }

    void startUpPromptOutlivesTheSplash() {
        QFETCH(QStringList, scenarios);
        QFETCH(bool, silent);
        QFETCH(QString, answer);
        QFETCH(QString, outcome);
        // The gate's state outlives a world, so it is cleared for each row. Otherwise the check
        // made by an earlier row could affect this one.
        UpdateCheckGate::resetForTests();
        // The mode travels through the environment file written by the constructor, so it has to
        // be given here and cannot be set on the finished world.
        ShellWorld world(ShellWorld::Options{true, silent ? QStringList{"UPDATE_MODE=silent"} : QStringList{}});
        REQUIRE_WORLD(world);
        auto recording = std::make_unique<test::RecordingLauncher>();
        // The raw pointer is taken before ownership moves to the container. It is valid as long as
        // the world keeps that launcher, which covers the rest of this test.
        const test::RecordingLauncher *launcher = recording.get();
        world.container->setInstallerLauncher(std::move(recording));
        QVERIFY(world.sim.setSettings(QJsonObject{{"slowMs", 3000}}));
        // Scenarios are in place before the start, because the check begins during start-up.
        QVERIFY(world.sim.setScenarios(scenarios));
        // The silent row also starts hidden, so one flag sets both the update mode and the
        // window's state.
        world.start(silent);
        const auto dialogNamed = [&](const char *name) {
            QWidget *card = world.shell->mainWindow().findChild<QWidget *>(QLatin1String(name));
            return card && card->isVisible();
        };
        if (!answer.isEmpty()) {
            // The prompt is answered on the login screen, after the splash that began the check is gone.
            QVERIFY(world.waitFor([&] { return world.currentPath() == "/simple-login"; }));
            QVERIFY(world.waitFor([&] { return dialogNamed("updateAvailableDialog"); }));
            QVERIFY(world.clickDialogButton(answer));
        }
        if (outcome == "installed") {
            // An installation ends with a request to leave the program. The world records the exit
            // code instead of quitting, so the test can go on to inspect the launcher.
            QVERIFY(world.waitFor([&] { return !world.exitCodes.isEmpty(); }));
            QCOMPARE(world.exitCodes, QList<int>{0});
            QCOMPARE(launcher->starts.size(), 1);
            QVERIFY(!world.sim.requests().isEmpty());
            // Finding the installer's name among the simulator's requests shows that it was really
            // fetched, not just that the launcher was called.
            QVERIFY(QJsonDocument(world.sim.requests()).toJson().contains("Movola-Setup-"));
            // Installing must not leave a postponement behind.
            QVERIFY(!world.preferences.getString("update_deferred_version_full"));
            if (silent) {
                QVERIFY(!world.windowVisible());
                QVERIFY(!world.console.contains("[Updater] Falló update silencioso"));
            }
        } else if (outcome == "failed") {
            // The checksum does not match, so the dialog has to show both the expected and the
            // received value. The checks after it make sure that no installer was started and no
            // exit requested.
            QVERIFY(world.waitFor([&] { return dialogNamed("updateFailedDialog"); }));
            QVERIFY(!dialogNamed("updateInstallingDialog"));
            const QString texts = labelTexts(world.openDialogCard()).join('\n');
            QVERIFY2(texts.contains("No se pudo actualizar") && texts.contains("esperado=") &&
                         texts.contains(", recibido="),
                     qPrintable(texts));
            QVERIFY(launcher->starts.isEmpty());
            QVERIFY(world.exitCodes.isEmpty());
            QVERIFY(world.clickDialogButton("Entendido"));
            QVERIFY(world.waitFor([&] { return !world.openDialogCard(); }));
        } else {
            // The stored version is the sign that the postponement was saved. Its text is then
            // used to build the console lines, so the test does not fix a release number.
            QVERIFY(world.waitFor([&] { return world.preferences.getString("update_deferred_version_full").has_value(); }));
            const QString release = *world.preferences.getString("update_deferred_version_full");
            QVERIFY(world.console.contains("ℹ️ [Updater] Recordar luego activado (24h) para " + release + "."));
            QVERIFY(launcher->starts.isEmpty());
            // The next start within the 24 h stays silent for that release.
            world.shell.reset();
            // Stands in for a new process: the shell is gone and the gate is cleared, while the
            // preferences, which belong to the world, keep the postponed version.
            UpdateCheckGate::resetForTests();
            world.start(false);
            // Waits for the line that reports the skipped prompt. Checking for a missing dialog
            // any earlier would pass even if the check had not run yet.
            QVERIFY(world.waitFor([&] { return world.console.contains("ℹ️ [Updater] Prompt pospuesto para " + release + "."); }));
            QVERIFY(!dialogNamed("updateAvailableDialog"));
            QVERIFY(world.exitCodes.isEmpty());
        }
    }

    void versionInfo_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("shown");
        // Spaces around a value are trimmed, so " 1.4.2 " with "17" reads "1.4.2+17". A blank
        // build becomes 0, a blank version becomes 0.0.0, and a source that throws gives both
        // defaults.
        QTest::newRow("both") << " 1.4.2 "
                              << "17" << false << "1.4.2+17";
        QTest::newRow("empty build") << "1.4.2"
                                     << "" << false << "1.4.2+0";
        QTest::newRow("blank both") << " "
                                    << " " << false << "0.0.0+0";
        QTest::newRow("unreadable") << ""
                                    << "" << true << "0.0.0+0";
    }

    void versionInfo() {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(bool, fails);
        QFETCH(QString, shown);
        test::TestClock clock;
        MainWindow window;
        // Only the package information is supplied, which is what _readVersionInfo() needs here,
        // so no container or simulator is involved.
        WindowService::Collaborators collaborators;
        collaborators.packageInfo = [&]() -> std::pair<QString, QString> {
            if (fails) {
                throw std::runtime_error("no package information");
            }
            return {version, build};
        };
        WindowService service(clock, window, collaborators);
        // The capture starts before the call, so that a message logged while reading the version
        // is caught.
        test::ConsoleCapture console;
        const WindowService::AboutVersionInfo info = service._readVersionInfo();
        QCOMPARE(info.version + "+" + info.build, shown);
        // Works in both directions: the reason must be logged when the source throws and must be
        // absent in the other rows, even where defaults are used.
        QCOMPARE(console.contains("no package information"), fails);
    }

    // The demo person through the real login screens: the login replaces the route by "/", the
    // main page hides the window, the tray menu is the logged-in one and the breaks start.
    void demoPersonLogsInThroughTheScreens() {
        ShellWorld world;
        REQUIRE_WORLD(world);
        world.start(false);
        MainWindow &window = world.shell->mainWindow();
        window.activateWindow();
        // Keyboard focus needs an active window. Without this wait the hasFocus() check below
        // could fail for reasons outside the screens.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        SimpleLoginScreen *screen = nullptr;
        // The polled condition also fills `screen`. The login screen replaces the splash at some
        // point, and its list is usable only once the document types have arrived.
        QVERIFY(world.waitFor([&] {
            screen = window.findChild<SimpleLoginScreen *>();
            return screen && screen->documentTypeStep()->dropDown()->count() > 0;
        }));
        QCOMPARE(world.menuLabels(), kLoggedOutMenu("Activado"));

        // The type is taken in the open list, which moves on to the number at once.
        QComboBox *types = screen->documentTypeStep()->dropDown();
        // Finds the row by the stored type code, so neither the label nor the order of the list
        // matters.
        const int row = types->findData(QString::fromLatin1(test::PlatformSimProcess::demoDocumentType));
        QVERIFY(row >= 0);
        QTest::mouseClick(types, Qt::LeftButton);
        QVERIFY(world.waitFor([&] { return types->view()->isVisible(); }));
        // Steps towards the wanted row: from row 0 to row 2 it presses Down twice. The guard of 20
        // ends the loop if the list does not react to the keys, so the test fails instead of
        // hanging.
        for (int guard = 0; guard < 20 && types->view()->currentIndex().row() != row; ++guard) {
            QTest::keyClick(types->view(), types->view()->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
        }
        QTest::keyClick(types->view(), Qt::Key_Return);
        QLineEdit *number = screen->documentNumberStep()->numberField();
        // Nothing was clicked to get here: choosing the type must itself move the focus to the
        // number field.
        QVERIFY(world.waitFor([&] { return number->hasFocus(); }));
        QTest::keyClicks(number, QString::fromLatin1(test::PlatformSimProcess::demoDocumentNumber));
        QTest::keyClick(number, Qt::Key_Return);

        QListWidget *organisations = screen->organizationStep()->list();
        QVERIFY(world.waitFor([&] { return organisations->isVisible() && organisations->count() == 1; }));
        // An item view takes mouse events on its viewport, and visualItemRect is given in the
        // viewport's coordinates, so the click goes there and not to the list widget.
        QTest::mouseClick(organisations->viewport(), Qt::LeftButton, {},
                          organisations->visualItemRect(organisations->item(0)).center());
        QTest::mouseClick(screen->organizationStep()->chooseButton(), Qt::LeftButton);

        QVERIFY(world.waitFor([&] { return world.currentPath() == "/"; }));
        QVERIFY(world.container->authProvider().state().isAuthenticated());
        QVERIFY(world.waitFor([&] { return !world.windowVisible(); }));
        QVERIFY(world.console.contains("🙈 [MovolaPage] Ventana principal ocultada"));
        // The menu follows the login a little later than the route does, so it is polled, and the
        // labels are printed if it never matches.
        QVERIFY2(world.waitFor([&] { return world.menuLabels() == kLoggedInMenu("Activado"); }),
                 qPrintable(world.menuLabels().join('|')));
        QVERIFY(world.waitFor([&] { return world.container->breakSystemProvider().state().isRunning; }));
    }

    void logoutFromTheTray() {
        ShellWorld world;
        REQUIRE_WORLD(world);
        world.start(true);
        QVERIFY(world.login());
        // Puts the main page up as after a real login. Waiting for its line ensures that the
        // window has been hidden, so its appearance after the logout means something.
        world.shell->app().router()->replace("/");
        QVERIFY(world.waitFor([&] { return world.console.contains("🙈 [MovolaPage] Ventana principal ocultada"); }));
        QVERIFY(world.waitFor([&] { return world.menuLabels() == kLoggedInMenu("Activado"); }));

        QVERIFY(world.clickMenu("logout"));
        QVERIFY(world.waitFor([&] {
            return world.console.contains("✅ [AppScheduler] Sesión cerrada, datos limpiados y providers invalidados");
        }));
        QVERIFY(world.console.indexOf("🔒 [AppScheduler] Iniciando logout completo...") >= 0);
        QVERIFY(world.waitFor([&] { return world.menuLabels() == kLoggedOutMenu("Activado"); }));
        QVERIFY(world.waitFor([&] { return world.currentPath() == "/splash"; }));
        // The program was started hidden and the main page kept it so. The logout has to bring the
        // window up on the splash.
        QVERIFY(world.windowVisible());
        QCOMPARE(notificationText(world.shell->mainWindow()), QString("Sesión cerrada"));
        QVERIFY(!world.container->authProvider().state().isAuthenticated());
        // The session is gone from the stores.
        std::optional<QString> token = QString("x");
        // `token` begins as "x", so the check for an empty result fails if the read never
        // completes. A variable that started empty would pass without any read.
        world.drive([](SecureStore &store, std::optional<QString> &out) -> QCoro::Task<> {
            out = co_await store.read("access_token");
        }(world.container->secureStorageProvider(), token));
        QVERIFY(!token.has_value());
        // Logged out, a left click shows the main window on the splash screen.
        world.shell->mainWindow().hide();
        // Sent as the tray icon's own signal, since a test cannot click the desktop's tray. Logged
        // in, the same click opens the break window; here the host count must stay 0.
        Q_EMIT world.shell->tray().icon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(world.waitFor([&] { return world.windowVisible(); }));
        QCOMPARE(world.currentPath(), QString("/splash"));
        QCOMPARE(world.hostProcesses(), 0);
    }

    void logoutFromThePage() {
        // As main composes the program: nothing asked for the logout before the page does.
        ShellWorld world;
        REQUIRE_WORLD(world);
        world.start(true);
        QVERIFY(world.login());
        world.shell->app().router()->replace("/");
        QVERIFY(world.waitFor([&] { return world.console.contains("🙈 [MovolaPage] Ventana principal ocultada"); }));
        Q_EMIT world.shell->tray().icon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(world.waitFor(
            [&] { return world.console.contains("✅ [WindowService] WebView abierto desde la bandeja"); }, 60000));
        // The button may come into the page later than the window opens. Until it is there the
        // script gives false or null, neither of which equals true.
        QVERIFY(world.waitFor([&] { return world.js("!!document.getElementById('__movola_logout_btn')") == true; }));

        QVERIFY(world.js("document.getElementById('__movola_logout_btn').click(); true") == true);
        QVERIFY(world.waitFor([&] { return world.console.contains("🔓 [WebView] Logout completado exitosamente"); }));
        QVERIFY(!world.console.contains("⚠️ [WebView] Error en logout desde WebView"));
        // Once the completion line is printed the session must already be closed, so this is not
        // polled. The menu and the route may follow later and are.
        QVERIFY(!world.container->authProvider().state().isAuthenticated());
        QVERIFY(world.waitFor([&] { return world.menuLabels() == kLoggedOutMenu("Activado"); }));
        QVERIFY(world.waitFor([&] { return world.currentPath() == "/splash"; }));
        QVERIFY(world.windowVisible());
        // The host process takes a moment to end after the logout, so the count is polled down to
        // 0.
        QVERIFY(world.waitFor([&] { return world.hostProcesses() == 0; }));
    }

    void slowDatabaseShowsTheLoadingPage() {
        ShellWorld world(ShellWorld::Options{false});
        REQUIRE_WORLD(world);
        // Built for its window service and never started, so the initializer created below is the
        // one that writes the loading message.
        world.shell = std::make_unique<DesktopShell>(*world.container);
        // Puts 2 s of test-clock time in front of the container's real database gate. The
        // initializer must show Loading for that long and then go on with the true result.
        CachedAsyncValue<bool> slowGate([&]() -> QCoro::Task<bool> {
            co_await world.clock.sleepFor(std::chrono::seconds(2));
            co_return co_await world.container->appInitializedProvider().read();
        });
        QWidget host;
        host.resize(400, 300);
        // The host widget owns the initializer through the parent pointer. The gate is declared
        // before the host, so it is still alive when the host deletes its child.
        auto *initializer = new AppInitializer(*world.container, world.shell->windowService(), slowGate, &host);
        initializer->resize(host.size());
        host.show();
        QCOMPARE(initializer->view(), AppInitializer::View::Loading);
        QVERIFY(labelTexts(initializer).contains("Inicializando aplicación..."));
        // Half of the 2 s delay, so the gate is still closed when the view is checked again.
        world.pass(1000);
        QCOMPARE(initializer->view(), AppInitializer::View::Loading);
        QVERIFY(world.waitFor([&] { return initializer->view() == AppInitializer::View::Application; }));
        QVERIFY(world.console.contains("✅ [DatabaseProvider] Base de datos inicializada"));
        // The loading page was built once: the start of the initialisation does not build it again.
        QCOMPARE(world.console.count("⏳ [AppInitializer] Mostrando pantalla de carga..."), 1);
    }

    void unusableDatabaseShowsTheErrorPage() {
        ShellWorld world(ShellWorld::Options{false});
        REQUIRE_WORLD(world);
        // The Documents folder is a file: the database cannot open.
        QVERIFY(QDir(world.paths.documentsDir()).removeRecursively());
        QFile blocker(world.paths.documentsDir());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Returns normally although the database cannot open, because start() waits for the end of
        // Loading and Failed ends it as well.
        world.start(false);
        QVERIFY(
            world.waitFor([&] { return world.shell->app().initializer()->view() == AppInitializer::View::Failed; }));
        QVERIFY(world.console.contains("❌ [AppInitializer] Error al inicializar base de datos: "));
        QVERIFY(labelTexts(world.shell->app().initializer()).contains("Error al inicializar la aplicación"));
        // No route has been opened: the router stays untouched while the error page is shown.
        QCOMPARE(world.currentPath(), QString());
    }

    void companySelectionNeedsItsArguments() {
        ShellWorld world(ShellWorld::Options{false});
        REQUIRE_WORLD(world);
        world.start(true);
        // The missing arguments raise the exception directly from replace(), and the splash
        // remains the current route. The refusal of "/" below raises nothing and shows only in the
        // unchanged path.
        QVERIFY_THROWS_EXCEPTION(RouteError, world.shell->app().router()->replace("/company-selection"));
        QCOMPARE(world.currentPath(), QString("/splash"));
        // "/" is refused while logged out.
        world.shell->app().router()->replace("/");
        QCOMPARE(world.currentPath(), QString("/splash"));
    }

    // Pictures of what a person sees, for a look by eye: written only when asked for.
    void screenshots() {
        const QString dir = qEnvironmentVariable("MOVOLA_SHELL_SCREENSHOTS");
        if (dir.isEmpty()) {
            QSKIP("set MOVOLA_SHELL_SCREENSHOTS to a folder to write the screenshots");
        }
        QDir().mkpath(dir);
        ShellWorld world(ShellWorld::Options{false});
        REQUIRE_WORLD(world);
        world.start(false);
        MainWindow &window = world.shell->mainWindow();
        QVERIFY(world.waitFor([&] { return window.isVisible(); }));

        // Created without a parent, so it is deleted by hand below. grab() paints the widget into
        // a picture without it having to be on screen.
        auto *placeholder = new DesktopShellPlaceholder;
        placeholder->resize(window.size());
        QVERIFY(placeholder->grab().save(dir + "/main_window_placeholder.png"));
        delete placeholder;

        // false gives the wording for minimising and true the one for closing.
        for (bool close : {false, true}) {
            auto dialog = MinimizeWarningDialog::ask(&window, close);
            // Gives the opening animation time to run, so that the picture is not taken while the
            // card is still small and faint.
            world.pass(600);
            QVERIFY(window.grab().save(dir + (close ? "/warning_close.png" : "/warning_minimize.png")));
            // Cancelling keeps the main window visible for the next picture. Confirming would send
            // it to the tray.
            QVERIFY(world.clickDialogButton("Cancelar"));
            world.pass(100);
        }
        // The task is held while the dialog is open and finishes after the click on "Entendido".
        auto about = world.shell->windowService().showAboutFromTray();
        QVERIFY(world.waitFor([&] { return world.openDialogCard() != nullptr; }));
        world.pass(300);
        QVERIFY(window.grab().save(dir + "/about.png"));
        QVERIFY(world.clickDialogButton("Entendido"));
        world.pass(100);
    }
};

int main(int argc, char *argv[]) {
    // The application object must exist before any widget or event loop of the tests.
    QApplication app(argc, argv);
    TstShellGui tests;
    // Command-line arguments can select single tests, and the number of failed tests becomes the
    // exit code, so 0 means success.
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_shell_gui.moc"

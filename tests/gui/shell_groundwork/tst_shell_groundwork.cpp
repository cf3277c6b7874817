/*
 * Checks an application shell against real Qt widgets: page routing, modal dialogs, work deferred
 * to the next frame, language choice, theme and tray. Qt Test calls the private slots as test
 * cases, and a slot ending in _data fills the table of rows that its namesake fetches with QFETCH.
 * The dialog cases start a coroutine that awaits the dialog and stores the outcome in a local
 * optional, so a test can act on the open dialog and then look at that local. Many effects arrive
 * on a later turn of the event loop, so checks of them poll with the QTRY macros. Loaded language
 * is static state shared between rows, so the language case sets it at its start and its end.
 */
#include "gui/shell/after_next_frame.h"
#include "gui/shell/app_localizations.h"
#include "gui/shell/app_router.h"
#include "gui/shell/app_theme.h"
#include "gui/shell/dialog_overlay.h"
#include "gui/shell/main_window.h"
#include "gui/shell/system_tray.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResource>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <optional>

using namespace movola;

namespace {

// The text doubles as the object name, so a test can tell pages apart without casting them. The
// label has no parent here; whoever receives it has to take ownership.
QWidget *labelPage(const QString &text) {
    auto *page = new QLabel(text);
    page->setObjectName(text);
    return page;
}

// Parameters live in the coroutine frame (a lambda's captures would not outlive the call).
QCoro::Task<> awaitDialog(QWidget *window, QWidget *card, bool dismissible, std::optional<QVariant> *out) {
    *out = co_await DialogOverlay::exec(window, card, dismissible);
}

} // namespace

class ShellGroundworkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Navigates with a guard, a builder that may throw and unknown targets, checking after each
    // step which page is current. A redirect counts as a normal navigation, while a refused one
    // must change nothing.
    void routerReplacesOnePageAndRefusesWhatItCannotOpen() {
        MainWindow window;
        AppRouter router(window.pageHost());
        bool authenticated = false;
        // A route is given as path, name, page builder and guard. The empty braces in the last
        // place mean no guard.
        router.addRoute({QStringLiteral("/splash"),
                         QStringLiteral("SplashRoute"),
                         [](const QVariant &) { return labelPage(QStringLiteral("splash")); },
                         {}});
        router.addRoute({QStringLiteral("/company-selection"),
                         QStringLiteral("CompanySelectionRoute"),
                         [](const QVariant &arguments) -> QWidget * {
                             // An argument that was not passed arrives as an invalid QVariant.
                             // Throwing here, before a page is made, lets the router refuse the
                             // navigation with the old page untouched.
                             if (!arguments.isValid()) {
                                 throw RouteError("CompanySelectionRouteArgs missing");
                             }
                             return labelPage(arguments.toString());
                         },
                         {}});
        router.addRoute({QStringLiteral("/"), QStringLiteral("MovolaRoute"),
                         [](const QVariant &) { return labelPage(QStringLiteral("main")); },
                         [&authenticated]() -> std::optional<QString> {
                             // The guard answers nullopt to let the navigation through, or the
                             // path to go to instead. It captures the flag by reference, so
                             // setting authenticated later changes the answer without registering
                             // the route again.
                             return authenticated ? std::nullopt : std::optional(QStringLiteral("/splash"));
                         }});
        window.show();
        // The spy has to exist before the first navigation, because the total at the end counts
        // from here.
        QSignalSpy navigated(&router, &AppRouter::navigated);

        // The guard sends a logged-out user to the splash screen.
        router.replace(QStringLiteral("/"));
        QCOMPARE(router.currentPath(), QStringLiteral("/splash"));
        // QPointer turns null when the widget is destroyed, which makes the later check for the
        // page's deletion possible without touching a dangling pointer.
        QPointer<QWidget> splash = router.currentPage();
        QCOMPARE(splash->objectName(), QStringLiteral("splash"));

        authenticated = true;
        router.replace(QStringLiteral("/"));
        QCOMPARE(router.currentPage()->objectName(), QStringLiteral("main"));
        // Replaced, not stacked: the old page goes away.
        QTRY_VERIFY(splash.isNull());
        // Each page in this test is a QLabel, so the number of labels under the host equals the
        // number of pages still alive.
        QCOMPARE(window.pageHost()->findChildren<QLabel *>().size(), 1);

        // What cannot be opened leaves the current page on screen.
        QVERIFY_THROWS_EXCEPTION(RouteError, router.replace(QStringLiteral("/company-selection")));
        QVERIFY_THROWS_EXCEPTION(RouteError, router.replace(QStringLiteral("/nowhere")));
        QVERIFY_THROWS_EXCEPTION(RouteError, router.replaceNamed(QStringLiteral("NoSuchRoute")));
        QCOMPARE(router.currentPath(), QStringLiteral("/"));
        QCOMPARE(router.currentPage()->objectName(), QStringLiteral("main"));

        router.replaceNamed(QStringLiteral("CompanySelectionRoute"), QStringLiteral("org"));
        QCOMPARE(router.currentPage()->objectName(), QStringLiteral("org"));
        // Three pages were opened: splash, main and org. The redirect from "/" to "/splash" counts
        // once, and the three refused calls emit nothing.
        QCOMPARE(navigated.size(), 3);
    }

    void dialogDismissalFollowsItsRule_data() {
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("closes");
        QTest::newRow("dismissible, click outside") << true << "click-outside" << true;
        QTest::newRow("dismissible, Esc") << true << "escape" << true;
        QTest::newRow("modal, click outside") << false << "click-outside" << false;
        QTest::newRow("modal, Esc") << false << "escape" << false;
        QTest::newRow("click on the card") << true << "click-card" << false;
    }

    // Performs one gesture on an open dialog and compares whether it closed. Rows that stay open
    // are then ended with a value, which also covers the path where a result is delivered.
    void dialogDismissalFollowsItsRule() {
        QFETCH(bool, dismissible);
        QFETCH(QString, gesture);
        QFETCH(bool, closes);

        MainWindow window;
        window.resize(MainWindow::kWidth, MainWindow::kHeight);
        window.show();
        // Mouse and key events need a window that is really on screen, and the overlay's geometry
        // is compared with the window's.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *card = new QWidget;
        card->setFixedSize(300, 200);
        // The optional separates two states: empty means the dialog is still open, while an
        // invalid QVariant inside it means the dialog closed without an answer.
        std::optional<QVariant> result;
        auto task = awaitDialog(&window, card, dismissible, &result);
        // The coroutine runs at once up to its co_await, so the overlay can already be looked up
        // from the card when awaitDialog returns.
        DialogOverlay *overlay = DialogOverlay::of(card);
        QVERIFY(overlay);
        QCOMPARE(overlay->geometry(), window.rect());

        if (gesture == QLatin1String("click-outside")) {
            // The overlay covers the whole window, so a point 5 pixels from its corner lies beside
            // the card.
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        } else if (gesture == QLatin1String("escape")) {
            QTest::keyClick(overlay, Qt::Key_Escape);
        } else {
            // The click goes straight to the overlay at a position within the card, so the overlay
            // has to judge by coordinates whether the card was hit.
            QTest::mouseClick(overlay, Qt::LeftButton, {}, card->geometry().center());
        }
        // Gives a closing dialog one turn to resume the coroutine. The result is checked without
        // polling, since rows that must stay open have nothing to wait for.
        QCoreApplication::processEvents();
        QCOMPARE(result.has_value(), closes);
        if (closes) {
            QVERIFY(!result->isValid());
        } else {
            // The dialog must end before the locals go out of scope, because the coroutine writes
            // through a pointer to result.
            DialogOverlay::finish(card, 7);
            QTRY_VERIFY(result.has_value());
            QCOMPARE(result->toInt(), 7);
        }
        QTRY_VERIFY(DialogOverlay::openDialogs(&window).isEmpty());
    }

    // The keyboard lands where a person can act (the default button first), and Esc from there
    // closes a dismissible dialog.
    void dialogFocusesWhereTheKeyboardCanAct_data() {
        QTest::addColumn<QStringList>("children"); // kind:name; "default" is a default button
        QTest::addColumn<QString>("focused");
        QTest::newRow("default button after a label and a field")
            << QStringList{"label:text", "field:field", "button:other", "default:ok"} << "ok";
        QTest::newRow("first that takes focus")
            << QStringList{"label:text", "disabled:off", "hidden:gone", "button:first", "field:field"} << "first";
        QTest::newRow("a disabled default button is passed over")
            << QStringList{"label:text", "field:field", "disabledDefault:ok"} << "field";
        QTest::newRow("nothing takes focus: the card") << QStringList{"label:text"} << "card";
    }
    // Builds a card from the row's "kind:name" entries, opens it and compares the name of the
    // focused widget with the expected one. Esc is then sent from that widget.
    void dialogFocusesWhereTheKeyboardCanAct() {
        QFETCH(QStringList, children);
        QFETCH(QString, focused);

        MainWindow window;
        window.resize(MainWindow::kWidth, MainWindow::kHeight);
        window.show();
        window.activateWindow();
        // QApplication::focusWidget() stays null while no window of the application is active, so
        // being exposed is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *card = new QWidget;
        card->setObjectName(QStringLiteral("card"));
        auto *layout = new QVBoxLayout(card);
        for (const QString &child : children) {
            const QString kind = child.section(QLatin1Char(':'), 0, 0);
            QWidget *w = nullptr;
            if (kind == QLatin1String("label")) {
                w = new QLabel(QStringLiteral("Texto"));
            } else if (kind == QLatin1String("field")) {
                w = new QLineEdit;
            } else {
                auto *button = new QPushButton(QStringLiteral("Botón"));
                // The shortened "efault" matches both "default" and "disabledDefault", whose
                // capital D would defeat a test for the full word. For "disabledDefault:ok" the
                // button thus becomes default here and disabled on the next line.
                button->setDefault(kind.endsWith(QLatin1String("efault")));
                button->setEnabled(!kind.startsWith(QLatin1String("disabled")));
                w = button;
            }
            w->setObjectName(child.section(QLatin1Char(':'), 1));
            layout->addWidget(w);
            if (kind == QLatin1String("hidden")) {
                // An explicit hide() outlasts showing the parent, so this button stays invisible
                // when the card appears.
                w->hide();
            }
        }
        std::optional<QVariant> result;
        auto task = awaitDialog(&window, card, /*dismissible=*/true, &result);
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);

        // The key goes to the focused child and not to the overlay, so this also checks that Esc
        // travels up from a button or a field to the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->isValid());
    }

    // A dialog whose window is deleted must still resume its awaiting coroutine, with an invalid
    // QVariant. It is opened as not dismissible, and nothing here calls finish, so the deletion is
    // what ends it.
    void dialogEndsWhenItsWindowGoesAway() {
        auto *window = new MainWindow;
        window->show();
        std::optional<QVariant> result;
        auto task = awaitDialog(window, new QWidget, false, &result);
        QVERIFY(!result.has_value());
        delete window;
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->isValid());
    }

    // Covers a widget that never paints, one on screen and one deleted while its callback is
    // pending.
    void afterNextFrameRunsAfterAPaintOrOnTheNextTurn() {
        // This window is never shown and so gets no paint; the callback has to come from the event
        // loop instead.
        MainWindow hidden;
        bool ranHidden = false;
        afterNextFrame(&hidden, [&] { ranHidden = true; });
        QVERIFY(!ranHidden); // never synchronously
        QTRY_VERIFY(ranHidden);

        MainWindow shown;
        shown.resize(400, 300);
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        // Handles events left over from showing the window, so the callback below does not lean on
        // that first paint.
        QCoreApplication::processEvents();
        bool ran = false;
        afterNextFrame(&shown, [&] { ran = true; });
        QVERIFY(!ran);
        QTRY_VERIFY(ran);

        // Nothing runs for a widget that is gone.
        auto *gone = new QWidget;
        bool ranGone = false;
        afterNextFrame(gone, [&] { ranGone = true; });
        delete gone;
        // Lets the event loop run long enough for a callback that wrongly survived its widget to
        // show itself.
        QTest::qWait(50);
        QVERIFY(!ranGone);
    }

    void localisationLoadsSpanishAndEnglishOnly_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("english");
        QTest::newRow("es") << "es" << true << false;
        QTest::newRow("es_CO") << "es_CO" << true << false;
        QTest::newRow("en-US") << "en-US" << true << true;
        QTest::newRow("EN") << "EN" << true << true;
        QTest::newRow("fr") << "fr" << false << false;
        QTest::newRow("iw is he") << "iw" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    // Supported codes must switch the language whatever their case or region suffix, such as "EN"
    // or "en-US". Others must throw and leave the loaded language alone.
    void localisationLoadsSpanishAndEnglishOnly() {
        QFETCH(QString, code);
        QFETCH(bool, supported);
        QFETCH(bool, english);
        // Starts each row from Spanish, so the check after a failed load has a known language to
        // find.
        AppLocalizations::load(QStringLiteral("es"));
        QCOMPARE(AppLocalizations::isSupported(code), supported);
        if (supported) {
            AppLocalizations::load(code);
            QCOMPARE(AppLocalizations::isEnglish(), english);
            QCOMPARE(AppLocalizations::pick(QStringLiteral("Entendido"), QStringLiteral("Got it")),
                     english ? QStringLiteral("Got it") : QStringLiteral("Entendido"));
        } else {
            try {
                AppLocalizations::load(code);
                QFAIL("an unsupported language was loaded");
            } catch (const std::invalid_argument &error) {
                // The message must quote the refused code, so for fr it has to contain the code
                // between double quotes.
                QVERIFY2(QString::fromUtf8(error.what()).contains(QLatin1Char('"') + code + QLatin1Char('"')),
                         error.what());
            }
            QVERIFY(!AppLocalizations::isEnglish()); // the loaded language stays
        }
        // The old code "iw" maps to "he", yet its row is unsupported: a code can have a canonical
        // form without having texts.
        QCOMPARE(AppLocalizations::canonicalLanguage(QStringLiteral("iw")), QStringLiteral("he"));
        AppLocalizations::load(QStringLiteral("es"));
    }

    void themeCarriesTheSeedSchemeAndTheFont() {
        // The fonts have to be registered before the family is looked up below.
        QVERIFY(AppTheme::registerFonts());
        // Read in place from the program's image, which only an uncompressed face allows.
        QCOMPARE(QResource(QStringLiteral(":/fonts/Manrope-Regular.ttf")).compressionAlgorithm(),
                 QResource::NoCompression);
        QVERIFY(QFontDatabase::styles(QStringLiteral("Manrope")).size() >= 6);
        const QFont headline = AppTheme::font(TextStyle::HeadlineLarge);
        // QFontInfo reports the font actually in use, so a silent substitute for a missing family
        // would fail here, whereas the QFont would just repeat the requested name.
        QCOMPARE(QFontInfo(headline).family(), QStringLiteral("Manrope"));
        QCOMPARE(headline.pixelSize(), 32);
        QCOMPARE(headline.weight(), QFont::ExtraBold);
        QCOMPARE(AppTheme::metrics(TextStyle::BodySmall).weight, 300);
        QCOMPARE(AppTheme::metrics(TextStyle::LabelSmall).size, 11);

        const AppTheme &light = AppTheme::lightTheme();
        const AppTheme &dark = AppTheme::darkTheme();
        // In decimal the seed is 109, 86, 201, the same triple the style sheet check at the end
        // looks for.
        QCOMPARE(AppTheme::seed(), QColor(0x6D, 0x56, 0xC9));
        // Every role is opaque, and the two brightnesses differ where they must.
        for (int role = 0; role < static_cast<int>(ColorRole::Count); ++role) {
            QCOMPARE(light.color(static_cast<ColorRole>(role)).alpha(), 255);
        }
        QVERIFY(light.color(ColorRole::Surface).lightness() > 200);
        QVERIFY(dark.color(ColorRole::Surface).lightness() < 60);
        // Hue is in degrees. The seed works out at 60 * (4 + (109 - 86) / (201 - 86)) = 252, so
        // the range allows the primary colour to drift a little while staying violet.
        QVERIFY(light.color(ColorRole::Primary).hslHue() > 230 && light.color(ColorRole::Primary).hslHue() < 280);
        QCOMPARE(light.bodyText(), QColor(0, 0, 0, 222));
        QCOMPARE(dark.bodyText(), QColor(Qt::white));
        QCOMPARE(light.palette().color(QPalette::Highlight).alpha(), 77);
        QVERIFY(light.styleSheet().contains(QStringLiteral("2px solid rgba(109, 86, 201, 255)")));
    }

    // The tray keeps an icon file's small pictures only, or the one picture a file has.
    void trayMenuRebuiltInsideAClick() {
        // A handler that replaces the menu at once (a label that follows the state) must not delete
        // the action whose click it is handling; the new menu follows once the click returned.
        SystemTray tray;
        tray.setContextMenu({TrayMenuItem::normal(QStringLiteral("sound"), QStringLiteral("Sonido: Activado")),
                             TrayMenuItem::normal(QStringLiteral("exit"), QStringLiteral("Salir"))});
        // Watches the first action, "sound", to learn when it is destroyed.
        QPointer<QAction> clicked = tray.menu()->actions().constFirst();
        bool aliveInHandler = false;
        QStringList handled;
        // The connection is direct, so the handler runs inside trigger() below and replaces the
        // menu while the click is still being delivered.
        connect(&tray, &SystemTray::menuItemClicked, this, [&](const TrayMenuItem &item) {
            handled << item.key;
            tray.setContextMenu({TrayMenuItem::normal(QStringLiteral("sound"), QStringLiteral("Sonido: Desactivado")),
                                 TrayMenuItem::normal(QStringLiteral("exit"), QStringLiteral("Salir"))});
            // Checks the text as well as the pointer, since an action kept alive but relabelled in
            // place would also be a change during the click.
            aliveInHandler = !clicked.isNull() && clicked->text() == QStringLiteral("Sonido: Activado");
        });
        clicked->trigger();
        QCOMPARE(handled, QStringList{QStringLiteral("sound")});
        QVERIFY(aliveInHandler);
        // The replacement happens on a later turn of the event loop, so the new label is polled
        // for; once it is there, the old action must be gone.
        QTRY_COMPARE(tray.menu()->actions().constFirst()->text(), QStringLiteral("Sonido: Desactivado"));
        QCOMPARE(tray.menuItems().constFirst().label, QStringLiteral("Sonido: Desactivado"));
        QCOMPARE(tray.menu()->actions().size(), 2);
        QVERIFY(clicked.isNull());
    }

    // An icon file with several pictures gives up those above the size limit, a file with one
    // picture keeps it, and a missing file gives an icon without sizes.
    void trayIconKeepsTheSmallPictures() {
        const QList<QSize> sizes = SystemTray::trayIcon(QStringLiteral(MOVOLA_APP_ICON)).availableSizes();
        QCOMPARE(sizes.size(), 5);
        for (const QSize size : sizes) {
            QVERIFY2(size.width() <= SystemTray::kLargestTrayPicture, qPrintable(QString::number(size.width())));
        }

        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.png"));
        QImage image(256, 256, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(big));
        // The single 256 by 256 picture comes back at its own size, so a file with one large
        // picture still yields a usable icon.
        QCOMPARE(SystemTray::trayIcon(big).availableSizes(), QList<QSize>{QSize(256, 256)});
        QVERIFY(SystemTray::trayIcon(dir.filePath(QStringLiteral("missing.ico"))).availableSizes().isEmpty());
    }
};

// The QApplication must exist before a test creates widgets. qExec returns the number of failed
// tests, so the exit code is 0 when they pass.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    ShellGroundworkTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shell_groundwork.moc"

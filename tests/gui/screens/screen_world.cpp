/*
 * Runs the program's services, router and main window inside the test process, against a simulator
 * process and a fake browser window platform. The constructor only wires the objects; start() must
 * succeed before open() or todayBreakCount() is used, since it loads the environment, initializes
 * the database and adds the routes. The destructor takes the parts down in an order that keeps
 * services alive while pages still use them.
 */
#include "screen_world.h"

#include "core/config/dot_env_loader.h"
#include "core/observability/observability_log_context.h"
#include "core/platform/keychain_secure_store.h"
#include "core/session/auth_guard.h"
#include "core/session/auth_notifier.h"
#include "core/storage/database_service.h"
#include "core/storage/scheduled_break_dao.h"
#include "gui/screens/screen_routes.h"
#include "gui/shell/dialog_overlay.h"

#include <QDir>
#include <QTest>
#include <QUuid>

namespace movola::test {

ScreenWorld::ScreenWorld(QStringList simulatorArguments) : sim(std::move(simulatorArguments)) {
    observability = std::make_unique<ObservabilityStartup>(clock, preferences, logger,
                                                           ObservabilityLogContext::instance(), versions);
    container = std::make_unique<AppContainer>(
        AppContainer::Process{clock, paths, preferences, logger, versions, *observability});
    // A new UUID in the name gives each world its own keychain entries, so tokens from another run
    // or from the user's own session are not picked up.
    container->setSecureStore(std::make_unique<KeychainSecureStore>(
        QStringLiteral("MovolaScreensTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces)));
    auto platform = std::make_unique<FakeBrowserWindowPlatform>();
    // Taken before the move, which leaves `platform` null; the container is handed the ownership
    // and this pointer only observes.
    browserWindows = platform.get();
    container->setBrowserWindowPlatform(std::move(platform));
    router = std::make_unique<AppRouter>(window.pageHost());
    windowService = std::make_unique<WindowService>(clock, window);
}

ScreenWorld::~ScreenWorld() {
    // Pages go before the services they watch.
    for (DialogOverlay *dialog : DialogOverlay::openDialogs(&window)) {
        delete dialog;
    }
    router.reset();
    // Direct children only: deleting a page deletes its descendants too, so a recursive list would
    // leave qDeleteAll with dangling pointers.
    const auto pages = window.pageHost()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(pages);
    container.reset();
}

bool ScreenWorld::start(QString *error) {
    // The simulator starts first, and the environment file must be written before the loader looks
    // for it. `error` is written only on failure.
    if (!sim.start()) {
        *error = sim.errorString();
        return false;
    }
    const QString dir = envDir.path();
    if (!sim.writeEnvFile(QDir(dir).filePath(QString::fromLatin1(DotEnvLoader::kFileName)))) {
        *error = QStringLiteral("cannot write the environment file");
        return false;
    }
    try {
        // All three search roots are the temporary folder, so the file just written is the one
        // found. The values go into the process-wide EnvironmentStore, which worlds in the same
        // process share.
        DotEnvLoader(EnvironmentStore::instance(), EnvSearchRoots{dir, dir, dir}, BuildTimeValues())
            .loadDotEnvFromKnownLocations();
        awaitTask(container->databaseServiceProvider().initialize());
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    // As the shell does: the authentication holder and the break system exist before any screen.
    container->authProvider();
    container->breakSystemProvider();
    container->appSchedulerProvider();

    addScreenRoutes(*router, *container, *windowService);
    AuthNotifier *auth = &container->authProvider();
    // An empty page with a known object name is enough to show that navigation got past the login,
    // while the real AuthGuard still decides. The guard reads the state when it is called, through
    // a pointer into the container, so the router has to go before the container.
    router->addRoute({QStringLiteral("/"), QStringLiteral("MovolaRoute"),
                      [](const QVariant &) {
                          auto *page = new QWidget();
                          page->setObjectName(QStringLiteral("mainRoutePage"));
                          return page;
                      },
                      [auth] { return AuthGuard::onNavigation(auth->state()); }});

    window.resize(MainWindow::kWidth, MainWindow::kHeight);
    window.show();
    window.activateWindow();
    // Without an active window QApplication::focusWidget() is null, and keyboard steps that rely
    // on focus would fail.
    if (!QTest::qWaitForWindowActive(&window)) {
        *error = QStringLiteral("the main window did not become active");
        return false;
    }
    return true;
}

void ScreenWorld::open(const QString &path) {
    router->replace(path);
}

QWidget *ScreenWorld::topDialogCard() const {
    // The last overlay in the list is taken as the topmost; the result is null when no dialog is
    // open.
    const QList<DialogOverlay *> dialogs = DialogOverlay::openDialogs(const_cast<MainWindow *>(&window));
    return dialogs.isEmpty() ? nullptr : dialogs.last()->card();
}

int ScreenWorld::todayBreakCount() {
    return static_cast<int>(
        awaitTask(container->databaseServiceProvider().scheduledBreakDao().getTodayBreaks()).size());
}

void ScreenWorld::shoot(const QString &name) {
    // Pictures are taken only when this variable names a folder; otherwise the call returns at
    // once and costs no waiting time. With the folder "shots", the name "login" gives
    // shots/login.png.
    const QString dir = qEnvironmentVariable("MOVOLA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        return;
    }
    // Let running animations and layouts settle before the picture.
    QTest::qWait(400);
    QDir().mkpath(dir);
    window.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace movola::test

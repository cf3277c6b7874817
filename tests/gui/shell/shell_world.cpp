/*
 * Assembles the desktop program for one test, drives it and takes it down again. The constructor
 * prepares the container, simulator and environment and records a failure instead of throwing, so
 * a test asks ready() before start(). Whatever has to wait goes through waitFor(), which runs the
 * event loop and advances the test clock together; drive() builds on it to finish coroutines. The
 * remaining helpers read or press the tray menu, dialogs, router and break window of the running
 * shell.
 */
#include "shell_world.h"

#include "core/breakwindow/webview_manager.h"
#include "core/config/build_time_values.h"
#include "core/config/dot_env_loader.h"
#include "core/config/environment_store.h"
#include "core/platform/browser_window_host_platform.h"
#include "core/platform/keychain_secure_store.h"
#include "core/session/auth_notifier.h"
#include "gui/shell/app.h"
#include "gui/shell/app_initializer.h"
#include "gui/shell/app_router.h"
#include "gui/shell/dialog_overlay.h"
#include "gui/shell/main_window.h"
#include "gui/shell/system_tray.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMenu>
#include <QTest>

namespace movola::test {

namespace {

// Together with the process id this keeps keychain services apart: the second world of process
// 4711 uses "movola-shell-test-4711-2".
int worlds = 0;

} // namespace

ShellWorld::ShellWorld(Options options) : clock(QDateTime::currentDateTime()) {
    // The environment store is shared by the whole process, so values left by an earlier world
    // must go before this one starts.
    EnvironmentStore::instance().reset();
    _keychainService = QStringLiteral("movola-shell-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++worlds);
    container = std::make_unique<AppContainer>(
        AppContainer::Process{clock, paths, preferences, logger, versions, observability});
    container->setSecureStore(std::make_unique<KeychainSecureStore>(_keychainService));
    container->setBrowserWindowPlatform(
        std::make_unique<BrowserWindowHostPlatform>(clock, QStringLiteral(MOVOLA_BREAK_WINDOW_EXE)));
    // Without the simulator no environment file is loaded and the observability start-up is
    // skipped.
    if (!options.startSimulator) {
        _ready = true;
        return;
    }
    if (!sim.start()) {
        _error = sim.errorString();
        return;
    }
    // Today's breaks all lie in the past, so that no break opens a window on its own.
    if (!sim.setSettings(QJsonObject{{QStringLiteral("windowStart"), QStringLiteral("00:00")},
                                     {QStringLiteral("windowEnd"), QStringLiteral("00:01")}})) {
        _error = sim.errorString();
        return;
    }
    const QString work = QDir(paths.root()).filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    if (!sim.writeEnvFile(work + QStringLiteral("/.prod.env"), options.envLines)) {
        _error = QStringLiteral("cannot write the environment file");
        return;
    }
    // The loader's exceptions become error text. This step has to precede the observability
    // start-up, which reads its keys from the store filled here.
    try {
        DotEnvLoader(EnvironmentStore::instance(), {work, QString(), work}, BuildTimeValues())
            .loadDotEnvFromKnownLocations();
    } catch (const std::exception &error) {
        _error = QString::fromUtf8(error.what());
        return;
    }
    // Start-up's observability steps, as main runs them: the log shipping to the simulator's intake.
    _ready = drive([](ObservabilityStartup &startup) -> QCoro::Task<> {
        co_await startup.run([](const QString &key) { return EnvironmentStore::instance().maybeGet(key); });
    }(observability));
    if (!_ready) {
        _error = QStringLiteral("the observability start-up did not finish");
    }
}

ShellWorld::~ShellWorld() {
    // Work still in flight (a tray refresh reading the keychain) ends before its services go.
    pass(500);
    // The break window is closed while the container and the clock that drives the closing still
    // exist. The shell goes next, since it was built on the container.
    if (container && container->webviewManagerProvider().state().webview()) {
        drive(container->webviewManagerProvider().forceCloseWebView());
    }
    shell.reset();
    container.reset();
    EnvironmentStore::instance().reset();
}

bool ShellWorld::ready(QString *error) const {
    if (error) {
        *error = _error;
    }
    return _ready;
}

void ShellWorld::start(bool startHidden) {
    shell = std::make_unique<DesktopShell>(*container, [this](int code) { exitCodes << code; });
    drive(shell->initTray(startHidden));
    shell->startShell();
    // Leaving Loading can mean Application or Failed, and the result of the wait is dropped, so
    // callers check which view they got.
    waitFor([&] { return shell->app().initializer()->view() != AppInitializer::View::Loading; });
}

bool ShellWorld::waitFor(const std::function<bool()> &condition, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before any waiting. The limit counts real time, while each round
    // adds 10 ms to the test clock, so a virtual sleep of 2 s takes about 200 rounds.
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(10);
        clock.advance(std::chrono::milliseconds(10));
    }
    return true;
}

bool ShellWorld::drive(QCoro::Task<> task, int timeoutMs) {
    bool done = false;
    auto runner = [](QCoro::Task<> inner, bool &finished) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (const std::exception &error) {
            qWarning("task failed: %s", error.what());
        }
        // Also set after a caught exception, so true from drive() means finished, not succeeded.
        // Callers check the outcome themselves.
        finished = true;
    }(std::move(task), done);
    return waitFor([&] { return done; }, timeoutMs);
}

bool ShellWorld::login() {
    AuthNotifier &auth = container->authProvider();
    drive(auth.login(QString::fromLatin1(PlatformSimProcess::demoDocumentNumber),
                     QString::fromLatin1(PlatformSimProcess::demoDocumentType),
                     QString::fromLatin1(PlatformSimProcess::demoOrganizationId)));
    // The answer comes from the session state, because drive() also returns true for a login that
    // threw.
    return auth.state().isAuthenticated();
}

QStringList ShellWorld::menuLabels() const {
    QStringList labels;
    for (const TrayMenuItem &item : shell->tray().menuItems()) {
        labels << (item.kind == TrayMenuItem::Kind::Separator ? QStringLiteral("-") : item.label);
    }
    return labels;
}

bool ShellWorld::clickMenu(const QString &key) {
    for (QAction *action : shell->tray().menu()->actions()) {
        // Matches the object name, which stays the same when the label changes with the sound
        // setting.
        if (action->objectName() == key) {
            action->trigger();
            return true;
        }
    }
    return false;
}

QWidget *ShellWorld::openDialogCard() const {
    const QList<DialogOverlay *> dialogs = DialogOverlay::openDialogs(&shell->mainWindow());
    // Takes the last dialog of the list as the one on top.
    return dialogs.isEmpty() ? nullptr : dialogs.last()->card();
}

bool ShellWorld::clickDialogButton(const QString &text) {
    QWidget *card = openDialogCard();
    if (!card) {
        return false;
    }
    for (QAbstractButton *button : card->findChildren<QAbstractButton *>()) {
        if (button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

QString ShellWorld::currentPath() const {
    return shell->app().router()->currentPath();
}

bool ShellWorld::windowVisible() const {
    return shell->mainWindow().isVisible();
}

int ShellWorld::hostProcesses() const {
    auto *platform = dynamic_cast<BrowserWindowHostPlatform *>(&container->browserWindowPlatform());
    // -1 tells a different platform object apart from zero running hosts.
    return platform ? static_cast<int>(platform->runningHostProcessIds().size()) : -1;
}

nlohmann::ordered_json ShellWorld::js(const QString &script) {
    const std::shared_ptr<BrowserWindow> window = container->webviewManagerProvider().state().webview();
    nlohmann::ordered_json result;
    if (!window) {
        return result;
    }
    // The coroutine holds its own shared pointer, so the window stays alive during the evaluation.
    // If the script throws, drive() logs it and the result stays null, which lets callers poll
    // until the page is ready.
    drive([](std::shared_ptr<BrowserWindow> w, QString text, nlohmann::ordered_json &out) -> QCoro::Task<> {
        out = co_await w->evaluateScript(text);
    }(window, script, result));
    return result;
}

} // namespace movola::test

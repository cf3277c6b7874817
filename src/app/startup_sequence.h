#pragma once

#include "app/desktop_bootstrap.h"
#include "core/platform/single_instance_service.h"

#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace movola {

class AppPaths;
class Clock;
class DotEnvLoader;

// The steps that later parts of the program plug into start-up. An empty step is skipped.
struct StartupHooks {
    // Step 4, in one guard with `initTray`: the main window manager.
    std::function<QCoro::Task<>()> initWindowManager;
    // Step 4: the tray controller, told whether the program starts hidden (DesktopBootstrap).
    DesktopBootstrap::TrayInit initTray;
    // Steps 6 to 9: log context, log shipping, version cache, version telemetry. A failure ends
    // start-up without a message of its own.
    std::function<QCoro::Task<>()> initObservability;
    // Steps 10 and 11: the UI framework's error hook and the uncaught-error hook.
    std::function<void()> installErrorHooks;
    // Step 12: the application shell.
    std::function<QCoro::Task<>()> startShell;
    // A second instance asked this one to show and focus its main window.
    std::function<void()> showMainWindow;
    // An update's installer asked this one to quit: destroy the main window and leave with code
    // 0. Without a hook the event loop ends with code 0.
    std::function<void()> closeForInstaller;
};

struct StartupResult {
    // Start-up finished: the event loop keeps running for the life of the program.
    bool keepRunning = false;
    // When not running: the process's exit code.
    int exitCode = 0;
};

// The program's entry sequence, in its fixed order:
//  1. (title-bar run of the browser window platform: the break window lives in its own
//     executable, so a run of `movola` is never one)
//  2. UI framework (the QApplication, created by main)
//  3. single instance: a second instance asks the first to show its window and ends with code 0;
//     with "--close-running-instance" (the installer's request) it asks the first to quit instead,
//     waits for it to end, and leaves with kClosedRunningInstance, kNoRunningInstance or 1
//  4. main window manager and tray (failures are printed and start-up goes on)
//  5. environment: `.prod.env` or build-time values, then validation; a failure ends start-up
//  6-9. observability; 10-11. error hooks; 12. application shell
class StartupSequence {
public:
    static constexpr auto kCloseRunningInstanceArgument = "--close-running-instance";
    static constexpr int kClosedRunningInstance = 0;
    static constexpr int kNoRunningInstance = 3;
    // How long the installer waits for the running program to end.
    static constexpr std::chrono::seconds kCloseTimeout{30};

    StartupSequence(Clock &clock, const AppPaths &paths, DotEnvLoader &environment, StartupHooks hooks = {});

    QCoro::Task<StartupResult> run(QStringList arguments);

    // The lock of this process, for whoever shows the main window on a second instance's request.
    SingleInstanceService &singleInstance() { return _singleInstance; }

private:
    QCoro::Task<int> closeRunningInstance();
    QCoro::Task<> initWindowAndTray(const QStringList &arguments);
    bool loadEnvironment();

    DotEnvLoader &_environment;
    StartupHooks _hooks;
    SingleInstanceService _singleInstance;
};

} // namespace movola

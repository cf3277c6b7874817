#pragma once

#include "core/platform/browser_window_platform.h"
#include "core/platform/one_shot_signal.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace movola::test {

// A break window that lives in memory. Scripts "run" at once (or fail when told to); close()
// reports the window closed from the event loop, or never, or fails, as the test chooses.
class FakeBrowserWindow final : public BrowserWindow {
    Q_OBJECT
public:
    enum class CloseBehaviour { ClosesSoon, NeverCloses, ThrowsMissingWindow, FailsLater };

    FakeBrowserWindow(QString id, BrowserWindowSettings settings, QObject *parent = nullptr);

    QString id() const override { return _id; }
    QString title() const override { return settings.title; }
    quint64 nativeHandle() const override { return 4242; }

    void launch(const QString &url) override;
    QCoro::Task<nlohmann::ordered_json> evaluateScript(const QString &script) override;
    void close() override;
    void reload() override;
    QCoro::Task<bool> isMinimized() override;
    QCoro::Task<> restore() override;
    QCoro::Task<> bringToFront() override;

    // What the program did to this window.
    BrowserWindowSettings settings;
    QStringList launchedUrls;
    QStringList evaluatedScripts;
    int closeRequests = 0;
    int reloads = 0;
    int restores = 0;
    int frontRequests = 0;

    // Fault switches.
    CloseBehaviour closeBehaviour = CloseBehaviour::ClosesSoon;
    // A script for which this returns true fails to evaluate.
    std::function<bool(const QString &)> failEvaluation;
    bool minimized = false;

    // What the page or the user do.
    void simulateUserClose() { markClosed(); }
    void simulateClosed(const std::optional<QString> &error) { markClosed(error); }
    void postFromPage(const QString &text, const QString &origin) { Q_EMIT webMessageReceived(text, origin); }
    void requestUrl(const QString &url) { Q_EMIT urlRequested(url); }

    // How many evaluated scripts contain `marker`.
    int evaluationsContaining(const QString &marker) const;

private:
    void ensureOpen() const;
    QString _id;
};

// The browser-window platform in memory. Each call to isAvailable() or createWindow() takes the
// next scripted outcome (an empty script means success). hold() makes the next availability
// check wait until release(), so that a test can keep an open request in progress.
class FakeBrowserWindowPlatform final : public BrowserWindowPlatform {
    Q_OBJECT
public:
    enum class Outcome { Succeed, Unavailable, ChannelNotReady, Fail };

    using BrowserWindowPlatform::BrowserWindowPlatform;

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<std::shared_ptr<BrowserWindow>> createWindow(const BrowserWindowSettings &settings) override;
    // A prepared browser is taken by the next window created.
    void prepareWindow(const BrowserWindowSettings &settings) override;
    void releasePreparedWindow() override;
    QList<std::shared_ptr<BrowserWindow>> openWindows() const override;
    QString genericWindowTitle() const override { return QStringLiteral("fake-browser"); }
    // Windows live in memory: nothing writes a profile after they closed.
    QCoro::Task<bool> waitForWindowProcessesToEnd(std::chrono::milliseconds) override {
        ++processWaits;
        co_return true;
    }

    std::deque<Outcome> availabilityOutcomes;
    std::deque<Outcome> creationOutcomes;
    int availabilityChecks = 0;
    int creations = 0;
    int processWaits = 0;
    QList<std::shared_ptr<FakeBrowserWindow>> windows;
    // The settings of every preparation, the releases, and the windows that took a prepared browser.
    QList<BrowserWindowSettings> preparations;
    int releases = 0;
    int windowsOnPreparedBrowser = 0;
    bool hasPreparedBrowser = false;

    void hold();
    void release();
    std::shared_ptr<FakeBrowserWindow> lastWindow() const { return windows.isEmpty() ? nullptr : windows.last(); }

private:
    static Outcome take(std::deque<Outcome> &outcomes);
    std::shared_ptr<OneShotSignal> _gate;
};

} // namespace movola::test

/*
 * Runs WebviewManager requests in virtual time on behalf of the tests. startOpen() and finish()
 * launch coroutines that note their end in shared objects, and advanceUntil() moves the clock
 * until such a note appears or the budget is spent.
 */
#include "webview_fixture.h"

#include "core/breakwindow/webview_exception.h"

#include <QCoreApplication>

using namespace std::chrono_literals;

namespace movola::test {

// The call is logged before the failure is decided, so a test sees the attempt even when it
// throws.
QCoro::Task<> RecordingShell::record(QString call) {
    calls.append(call);
    if (call == failing) {
        throw WebviewException(QString::fromLatin1("shell refused ") + call);
    }
    co_return;
}

QCoro::Task<> RecordingLogout::logout() {
    ++calls;
    if (fails) {
        throw WebviewException(QString::fromLatin1("logout refused"));
    }
    co_return;
}

WebviewFixture::WebviewFixture() {
    manager = std::make_unique<WebviewManager>(clock, platform, sound, focus, debuggerConfig, paths);
    manager->setShell(&shell);
    manager->setLogoutHandler(&logout);
}

WebviewFixture::~WebviewFixture() {
    // What a test leaves in flight (an open, a close, a logout waiting on the virtual clock) ends
    // before the manager goes: a coroutine left waiting for a timer of this clock would never go
    // on, and would keep all it holds.
    advanceUntil([this] { return clock.activeTimerCount() == 0; }, 60s);
    manager.reset();
}

// The callbacks capture the fixture, so it has to outlive the request; the destructor sees to that
// by running out the timers. Without withPostpone the manager receives an empty callback.
std::shared_ptr<OpenOutcome> WebviewFixture::startOpen(const QString &url, bool withPostpone, const QString &tag) {
    auto outcome = std::make_shared<OpenOutcome>();
    WebviewManager::CloseCallback onClose = [this, tag]() -> QCoro::Task<> {
        ++closeCallbacks;
        if (!tag.isEmpty()) {
            closedTags.append(tag);
        }
        co_return;
    };
    WebviewManager::PostponedCallback onPostponed;
    if (withPostpone) {
        onPostponed = [this, tag](std::optional<nlohmann::ordered_json> record) -> QCoro::Task<> {
            postponeRecords.append(record);
            if (!tag.isEmpty()) {
                postponedTags.append(tag);
            }
            co_return;
        };
    }
    [](WebviewManager *manager, QString url, WebviewManager::CloseCallback onClose,
       WebviewManager::PostponedCallback onPostponed, std::shared_ptr<OpenOutcome> outcome) -> QCoro::Task<> {
        // Only these two exception types become an error text. Any other would skip the line that
        // sets done, and the waiting test would use up its budget.
        try {
            auto open = manager->openBreakWebView(url, std::move(onClose), std::move(onPostponed));
            co_await open;
        } catch (const WebviewException &e) {
            outcome->error = e.toString();
        } catch (const PlatformError &e) {
            outcome->error = e.message();
        }
        outcome->done = true;
    }(manager.get(), url, std::move(onClose), std::move(onPostponed), outcome);
    return outcome;
}

// The condition is tested before each 10 ms step, so a budget of 1 s allows at most 100 steps, and
// one that already holds costs no virtual time.
bool WebviewFixture::advanceUntil(const std::function<bool()> &condition, std::chrono::milliseconds budget) {
    QCoreApplication::processEvents();
    for (auto spent = 0ms; !condition() && spent < budget; spent += 10ms) {
        clock.advance(10ms);
    }
    return condition();
}

std::shared_ptr<FakeBrowserWindow> WebviewFixture::openWindow(const QString &url, bool withPostpone,
                                                              const QString &tag) {
    const auto outcome = startOpen(url, withPostpone, tag);
    if (!advanceUntil([&] { return outcome->done; }, 30s) || outcome->error) {
        return nullptr;
    }
    return platform.lastWindow();
}

// Failures of the task are swallowed and a spent budget is not reported, so callers check the
// effects themselves. The flag is shared because the coroutine may outlive this call.
void WebviewFixture::finish(QCoro::Task<> task, std::chrono::milliseconds budget) {
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<> task, std::shared_ptr<bool> done) -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
        }
        *done = true;
    }(std::move(task), done);
    advanceUntil([&] { return *done; }, budget);
}

} // namespace movola::test

/*
 * Stands in for browser windows in tests: requests are recorded in counters and lists, and results
 * come from switches the test sets beforehand. The platform takes one scripted outcome per
 * availability check or creation, and can hold availability checks at a gate until release().
 * Windows it creates stay in its list after closing, so tests can still inspect them.
 */
#include "fake_browser_window_platform.h"

#include <utility>

#include <QCoreApplication>

namespace movola::test {

FakeBrowserWindow::FakeBrowserWindow(QString id, BrowserWindowSettings settings_, QObject *parent)
    : BrowserWindow(parent), settings(std::move(settings_)), _id(std::move(id)) {}

// Called first by each window operation, so a request to a closed window throws and is not
// recorded.
void FakeBrowserWindow::ensureOpen() const {
    if (isClosed()) {
        throw BrowserWindowError::missingWindow(_id);
    }
}

void FakeBrowserWindow::launch(const QString &url) {
    ensureOpen();
    launchedUrls.append(url);
}

QCoro::Task<nlohmann::ordered_json> FakeBrowserWindow::evaluateScript(const QString &script) {
    ensureOpen();
    // Recorded before the failure switch is asked, so failed scripts count too; success yields a
    // null JSON value.
    evaluatedScripts.append(script);
    if (failEvaluation && failEvaluation(script)) {
        throw BrowserWindowError::failure(QString::fromLatin1("script evaluation failed"));
    }
    co_return nlohmann::ordered_json();
}

void FakeBrowserWindow::close() {
    ensureOpen();
    ++closeRequests;
    switch (closeBehaviour) {
    case CloseBehaviour::ClosesSoon:
        // Queued, so close() returns with the window still open and it closes on a later event
        // loop pass. With this as context, the call is dropped if the window is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { markClosed(); }, Qt::QueuedConnection);
        break;
    case CloseBehaviour::NeverCloses:
        break;
    case CloseBehaviour::ThrowsMissingWindow:
        throw BrowserWindowError::missingWindow(_id);
    case CloseBehaviour::FailsLater:
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT requestFailed(QStringLiteral("close refused")); }, Qt::QueuedConnection);
        break;
    }
}

void FakeBrowserWindow::reload() {
    ensureOpen();
    ++reloads;
}

QCoro::Task<bool> FakeBrowserWindow::isMinimized() {
    ensureOpen();
    co_return minimized;
}

QCoro::Task<> FakeBrowserWindow::restore() {
    ensureOpen();
    ++restores;
    minimized = false;
    co_return;
}

QCoro::Task<> FakeBrowserWindow::bringToFront() {
    ensureOpen();
    ++frontRequests;
    co_return;
}

int FakeBrowserWindow::evaluationsContaining(const QString &marker) const {
    return static_cast<int>(std::count_if(evaluatedScripts.begin(), evaluatedScripts.end(),
                                          [&](const QString &s) { return s.contains(marker); }));
}

// Outcomes are used up in order and an empty queue means success: with only Fail queued, the first
// call fails and the second succeeds.
FakeBrowserWindowPlatform::Outcome FakeBrowserWindowPlatform::take(std::deque<Outcome> &outcomes) {
    if (outcomes.empty()) {
        return Outcome::Succeed;
    }
    const Outcome outcome = outcomes.front();
    outcomes.pop_front();
    return outcome;
}

void FakeBrowserWindowPlatform::hold() {
    _gate = OneShotSignal::create();
}

void FakeBrowserWindowPlatform::release() {
    // The member is emptied before the gate completes, so a check made by a resumed waiter doesn't
    // meet the old gate. Without a held gate this does nothing.
    if (auto gate = std::exchange(_gate, nullptr)) {
        gate->complete();
    }
}

QCoro::Task<bool> FakeBrowserWindowPlatform::isAvailable() {
    ++availabilityChecks;
    // The local copy keeps the gate alive while waiting, since release() drops the member. The
    // outcome is taken only after the gate opens.
    if (auto gate = _gate) {
        co_await gate->wait();
    }
    switch (take(availabilityOutcomes)) {
    case Outcome::Succeed:
        co_return true;
    case Outcome::Unavailable:
        co_return false;
    case Outcome::ChannelNotReady:
        throw BrowserWindowError::channelNotReady(QString::fromLatin1("fake host starting"));
    case Outcome::Fail:
        break;
    }
    throw BrowserWindowError::failure(QString::fromLatin1("fake availability failure"));
}

QCoro::Task<std::shared_ptr<BrowserWindow>>
FakeBrowserWindowPlatform::createWindow(const BrowserWindowSettings &settings) {
    ++creations;
    switch (take(creationOutcomes)) {
    case Outcome::Succeed: {
        // Only a successful creation consumes the prepared browser; a failed one leaves it for the
        // next attempt.
        if (std::exchange(hasPreparedBrowser, false)) {
            ++windowsOnPreparedBrowser;
        }
        // Ids follow creation order from "1"; closed windows stay listed, so the third window is
        // "3" even if the first has closed.
        auto window = std::make_shared<FakeBrowserWindow>(QString::number(windows.size() + 1), settings);
        windows.append(window);
        co_return window;
    }
    case Outcome::ChannelNotReady:
        throw BrowserWindowError::channelNotReady(QString::fromLatin1("fake host starting"));
    // Creation has no "unavailable" answer, so this outcome throws the same failure as Fail.
    case Outcome::Unavailable:
    case Outcome::Fail:
        break;
    }
    throw BrowserWindowError::failure(QString::fromLatin1("fake creation failure"));
}

void FakeBrowserWindowPlatform::prepareWindow(const BrowserWindowSettings &settings) {
    preparations.append(settings);
    // A flag, not a count: two preparations in a row are both listed but allow only one use or
    // release.
    hasPreparedBrowser = true;
}

void FakeBrowserWindowPlatform::releasePreparedWindow() {
    // Counts only when something was prepared and not yet used by a window.
    if (std::exchange(hasPreparedBrowser, false)) {
        ++releases;
    }
}

QList<std::shared_ptr<BrowserWindow>> FakeBrowserWindowPlatform::openWindows() const {
    QList<std::shared_ptr<BrowserWindow>> open;
    for (const auto &window : windows) {
        if (!window->isClosed()) {
            open.append(window);
        }
    }
    return open;
}

} // namespace movola::test

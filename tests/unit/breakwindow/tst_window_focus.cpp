/*
 * Checks how WindowFocusService searches for a window by title and brings it forward, using the
 * fake browser platform and a finder defined here that stands for other windows of the desktop.
 * The service prints each step, so the tests compare console lines along with the calls the
 * windows received. Where the service has to wait, the test starts it as a separate coroutine and
 * advances the virtual clock itself; elsewhere it simply blocks until the task ends.
 */
#include "console_capture.h"
#include "fake_browser_window_platform.h"
#include "test_clock.h"

#include "core/breakwindow/window_focus_service.h"

#include <QtTest>

using namespace std::chrono_literals;
using movola::test::ConsoleCapture;
using movola::test::FakeBrowserWindowPlatform;
using movola::test::TestClock;

namespace {

// A window of the desktop shell, found through a finder of its own.
class ShellWindow final : public movola::TopLevelWindow {
public:
    bool minimized = false;
    // Keeps the order as well as the number of calls, so a restore after the front request would
    // show.
    QStringList calls;
    quint64 nativeHandle() const override { return 77; }
    bool fails = false;
    // The body is a coroutine, so the exception does not leave the call itself: it is stored in
    // the task and thrown again where the caller awaits it.
    QCoro::Task<bool> isMinimized() override {
        if (fails) {
            throw movola::PlatformError(QString::fromLatin1("window vanished"));
        }
        co_return minimized;
    }
    QCoro::Task<> restore() override {
        calls << QStringLiteral("restore");
        co_return;
    }
    QCoro::Task<> bringToFront() override {
        calls << QStringLiteral("front");
        co_return;
    }
};

// Hands out its one window only for an exactly equal title, letter case included, and logs each
// title it was asked for, so a test can read back the order of the attempts.
class ShellFinder final : public movola::TopLevelWindowFinder {
public:
    QString title;
    std::shared_ptr<ShellWindow> window = std::make_shared<ShellWindow>();
    QStringList asked;
    std::shared_ptr<movola::TopLevelWindow> findWindow(const QString &wanted) override {
        asked << wanted;
        return wanted == title ? window : nullptr;
    }
};

} // namespace

class TstWindowFocus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unknownTitleIsOnlyReported() {
        TestClock clock;
        FakeBrowserWindowPlatform platform;
        movola::WindowFocusService service(clock, platform);
        ConsoleCapture console;
        // Blocking here works because this path has no timed wait. Nothing advances the virtual
        // clock during waitFor(), so a delay on the way would hang the test.
        QCoro::waitFor(service.bringWindowToFront(QStringLiteral("Nadie")));
        QCOMPARE(console.lines(),
                 (QStringList{
                     QStringLiteral("🔍 [WindowFocusService] Buscando ventana: \"Nadie\""),
                     QStringLiteral(
                         "⚠️ [WindowFocusService] Ventana no encontrada con título exacto, buscando parcial..."),
                     QStringLiteral("⚠️ [WindowFocusService] Ventana no encontrada")}));
    }

    // The exact search asks for "Brisavel" once. The looser search then asks for it again,
    // followed by "brisavel" and "BRISAVEL", and only the last equals the finder's title. The
    // window is not minimised, so it gets a front request and no restore.
    void titleIsTriedAsGivenThenLowerThenUpperCase() {
        TestClock clock;
        FakeBrowserWindowPlatform platform;
        movola::WindowFocusService service(clock, platform);
        ShellFinder finder;
        finder.title = QStringLiteral("BRISAVEL");
        service.addFinder(&finder);
        ConsoleCapture console;
        QCoro::waitFor(service.bringWindowToFront(QStringLiteral("Brisavel")));
        QCOMPARE(finder.asked, (QStringList{QStringLiteral("Brisavel"), QStringLiteral("Brisavel"),
                                            QStringLiteral("brisavel"), QStringLiteral("BRISAVEL")}));
        QCOMPARE(finder.window->calls, QStringList{QStringLiteral("front")});
        QVERIFY(console.contains(QStringLiteral("✅ [WindowFocusService] Ventana encontrada (HWND: 77)")));
        QVERIFY(console.contains(QStringLiteral("✅ [WindowFocusService] Ventana traída al frente exitosamente")));
    }

    void minimisedBreakWindowIsRestoredBeforeItComesToTheFront() {
        TestClock clock;
        FakeBrowserWindowPlatform platform;
        movola::WindowFocusService service(clock, platform);
        movola::BrowserWindowSettings settings;
        settings.title = QStringLiteral("Doravu Dezorod");
        QCoro::waitFor(platform.createWindow(settings));
        auto window = platform.lastWindow();
        window->minimized = true;
        ConsoleCapture console;
        bool done = false;
        // The lambda takes pointers as parameters instead of capturing, because parameters are
        // copied into the coroutine frame, while captures would die with the temporary lambda at
        // the end of this statement, long before the coroutine resumes.
        [](movola::WindowFocusService *s, bool *done) -> QCoro::Task<> {
            auto focus = s->bringWindowToFront(QStringLiteral("Doravu Dezorod"));
            co_await focus;
            *done = true;
        }(&service, &done);
        // The restore comes at once, before the clock has moved. The front request follows 100 ms
        // later: none yet at 99, one at 100.
        QCOMPARE(window->restores, 1);
        clock.advance(99ms);
        QCOMPARE(window->frontRequests, 0);
        clock.advance(1ms);
        QVERIFY(done);
        QCOMPARE(window->frontRequests, 1);
        QVERIFY(console.contains(QStringLiteral("📦 [WindowFocusService] Ventana está minimizada, restaurando...")));
    }

    // The exception from isMinimized() must stay inside the service: waitFor() returns normally,
    // the reason is printed, and the window is neither restored nor brought forward.
    void failureBecomesALine() {
        TestClock clock;
        FakeBrowserWindowPlatform platform;
        movola::WindowFocusService service(clock, platform);
        ShellFinder finder;
        finder.title = QStringLiteral("Brisavel");
        finder.window->fails = true;
        service.addFinder(&finder);
        ConsoleCapture console;
        QCoro::waitFor(service.bringWindowToFront(QStringLiteral("Brisavel")));
        QVERIFY(console.contains(QStringLiteral("❌ [WindowFocusService] Error: window vanished")));
        QVERIFY(finder.window->calls.isEmpty());
    }
};

int runWindowFocusTests(int argc, char **argv) {
    TstWindowFocus test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_focus.moc"

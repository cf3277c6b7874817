/*
 * Runs the webview manager against a fake browser window and checks what happens when that window
 * closes, whoever asked for it: the user, the program, a replacement, a profile wipe or a
 * cancelled open. Each test builds its own WebviewFixture, opens a window through it, provokes the
 * close, then moves time forward until the expected state or callback appears. Results are read
 * from the manager's state, the callback counters and tags, the recorded shell calls and the
 * console lines. The console texts are therefore part of what is tested, and rewording one in the
 * manager breaks the tests here.
 */
#include "webview_fixture.h"

#include <QtTest>

using namespace std::chrono_literals;
using movola::test::FakeBrowserWindow;
using movola::test::WebviewFixture;
using CloseBehaviour = FakeBrowserWindow::CloseBehaviour;

// QTest stores column values in a QVariant, so the enum must be a known metatype before
// closeRequestFailures_data() can use it as a column.
Q_DECLARE_METATYPE(CloseBehaviour)

class TstWebviewClose : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The only close here that comes from the user, so exactly one warning is expected beside the
    // one close callback. The second half then posts from the closed window, to prove that nothing
    // of the request is still attached.
    void userCloseRunsCallbackOnceDropsCallbacksAndWarns() {
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        window->simulateUserClose();
        QVERIFY(f.advanceUntil([&] { return f.manager->state().isClosed(); }, 1s));
        QCOMPARE(f.closeCallbacks, 1);
        QCOMPARE(f.shell.calls.count(QStringLiteral("closeWarning")), 1);
        QVERIFY(f.console.contains(QStringLiteral("🧹 [WebView] Limpiando callbacks (no se están preservando)")));
        // A reference, not a copy: the checks below read the manager's state as it is after the
        // close.
        const auto &state = f.manager->state();
        QVERIFY(!state.webview() && !state.isInitialized() && !state.isLoading());

        // The callbacks went with the window: a late postpone message closes by default.
        window->postFromPage(QStringLiteral(R"({"type":"POSPONED_KINETTO"})"), WebviewFixture::origin());
        QVERIFY(f.advanceUntil(
            [&] { return f.console.contains(QStringLiteral("⚠️ [WebView] No hay WebView activo para cerrar")); },
            5s));
        QVERIFY(f.console.contains(QStringLiteral("⚠️ [WebView] NO HAY CALLBACK ASIGNADO PARA POSPONER")));
        QVERIFY(f.postponeRecords.isEmpty());
        // Still 1: the default close started by the late message finds no window and must not run
        // the close callback a second time.
        QCOMPARE(f.closeCallbacks, 1);
    }

    void programmaticClosesShowNoWarning_data() {
        QTest::addColumn<bool>("force");
        QTest::newRow("closeWebView") << false;
        QTest::newRow("forceCloseWebView") << true;
    }
    // Both ways of closing from code must end alike: one close request to the window, one close
    // callback, no warning dialog and no window left in the state.
    void programmaticClosesShowNoWarning() {
        QFETCH(bool, force);
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        if (force) {
            f.finish(f.manager->forceCloseWebView(), 5s);
            QVERIFY(f.console.contains(
                QStringLiteral("✅ [WebView] Evento onClose recibido - ventana cerrada completamente")));
        } else {
            // closeWebView() is not awaited, and the state must already be closed when it returns.
            // The force variant is a task, so the other branch runs it to its end first.
            f.manager->closeWebView();
            QVERIFY(f.manager->state().isClosed());
        }
        // The state can be closed before the close handler has run, so the callback is waited for
        // instead of being checked at once.
        QVERIFY(f.advanceUntil([&] { return f.closeCallbacks == 1; }, 1s));
        QCOMPARE(window->closeRequests, 1);
        QVERIFY(!f.shell.calls.contains(QStringLiteral("closeWarning")));
        QVERIFY(f.console.contains(QStringLiteral("ℹ️ [WebView] Cierre programático, no se muestra diálogo")));
        QVERIFY(!f.manager->state().webview());
    }

    // The flag is checked without moving the clock, so with no window the task has to finish
    // without waiting for anything. The timer count of 0 shows that no close timeout was left
    // running either.
    void forceCloseWithoutWindowOnlyChangesState() {
        WebviewFixture f;
        bool done = false;
        // The lambda captures nothing and takes pointers as parameters, because a coroutine keeps
        // copies of its parameters but not of the closure, which is destroyed at the end of this
        // statement.
        [](movola::WebviewManager *m, bool *done) -> QCoro::Task<> {
            auto closing = m->forceCloseWebView();
            co_await closing;
            *done = true;
        }(f.manager.get(), &done);
        QVERIFY(done);
        QCOMPARE(f.clock.activeTimerCount(), 0);
        QVERIFY(f.console.contains(QStringLiteral("⚠️ [WebView] No hay WebView activo para cerrar")));
        QVERIFY(f.manager->state().isClosed());
    }

    // The old window closes through a force close that keeps the callbacks: its close handler
    // runs its own request's close callback; the new request's callbacks stay; no warning.
    void openingOverAnOpenWindowReplacesItKeepingTheNewCallbacks() {
        // Opens twice without closing in between. The callback count is taken after the first
        // open, so the later comparison shows exactly one more close, the one belonging to the
        // first request.
        WebviewFixture f;
        const auto first = f.openWindow();
        QVERIFY(first);
        int firstRequestCloses = f.closeCallbacks;
        const auto second = f.openWindow();
        QVERIFY(second && second != first);
        QVERIFY(first->isClosed());
        QVERIFY(f.console.contains(
            QStringLiteral("🧹 [WebView] WebView existente detectado, cerrándolo para crear uno nuevo")));
        QVERIFY(f.console.contains(QStringLiteral("✅ [WebView] Preservando callbacks para reapertura inmediata")));
        QCOMPARE(f.closeCallbacks, firstRequestCloses + 1);
        QVERIFY(!f.shell.calls.contains(QStringLiteral("closeWarning")));
        QCOMPARE(f.manager->state().webview(), second);
        QVERIFY(f.manager->state().isInitialized() && !f.manager->state().isClosed());

        // The postpone callback of the second request has to survive the replacement, which cleans
        // up the first window while the new request is already under way. One message must give
        // one record.
        second->postFromPage(QStringLiteral(R"({"type":"POSPONED_KINETTO"})"), WebviewFixture::origin());
        QVERIFY(f.advanceUntil([&] { return f.postponeRecords.size() == 1; }, 1s));
    }

    // A replaced window that reports its closing only after the one-second wait runs the close
    // handler then, but never marks the newer window closed.
    void lateClosedSignalOfReplacedWindowLeavesNewWindowOpen() {
        WebviewFixture f;
        const auto first = f.openWindow();
        QVERIFY(first);
        // Set only after the window is open. The replacement then gets no closed signal, runs into
        // its timeout and opens the new window regardless.
        first->closeBehaviour = CloseBehaviour::NeverCloses;
        const auto second = f.openWindow();
        QVERIFY(second);
        QVERIFY(f.console.contains(QStringLiteral("⚠️ [WebView] Timeout esperando onClose: ")));
        // Taken after the second open, so the check below counts only what the late signal causes.
        const int callbacksBefore = f.closeCallbacks;

        // The empty optional means the window closed without reporting an error;
        // closedSignalWithMissingWindowErrorIsInformational passes a text instead.
        first->simulateClosed(std::nullopt);
        QVERIFY(f.advanceUntil([&] { return f.closeCallbacks == callbacksBefore + 1; }, 1s));
        const auto &state = f.manager->state();
        // The signal comes from the first window while the state holds the second. If the handler
        // did not tell them apart, the new window would be dropped from the state while still on
        // screen.
        QCOMPARE(state.webview(), second);
        QVERIFY(!state.isClosed() && state.isInitialized());

        // The flags that the timed-out close left set were spent on the late signal: the user's
        // own close of the new window gets its warning.
        second->simulateUserClose();
        QVERIFY(f.advanceUntil([&] { return f.manager->state().isClosed(); }, 1s));
        // A count of exactly 1 covers both sides: neither the replacement nor the late signal
        // showed a warning, and the user's close did.
        QCOMPARE(f.shell.calls.count(QStringLiteral("closeWarning")), 1);
    }

    // Two ways for the close request to go wrong. The last column tells whether the console must
    // still report close() as executed: yes when the window had already gone, no when the close
    // was refused.
    void closeRequestFailures_data() {
        QTest::addColumn<CloseBehaviour>("behaviour");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("executedLine");
        QTest::newRow("window already gone")
            << CloseBehaviour::ThrowsMissingWindow
            << QStringLiteral(
                   "ℹ️ [WebView] Ventana WebView ya no existe al cerrar (carrera nativa), continuando...")
            << true;
        QTest::newRow("close refused later")
            << CloseBehaviour::FailsLater << QStringLiteral("⚠️ [WebView] Error al cerrar ventana: close refused")
            << false;
    }
    // Whatever the window answers, the force close must run to completion and leave the state
    // closed, since callers await it before going on. A failed close is therefore logged and not
    // passed on.
    void closeRequestFailures() {
        QFETCH(CloseBehaviour, behaviour);
        QFETCH(QString, line);
        QFETCH(bool, executedLine);
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        window->closeBehaviour = behaviour;
        f.finish(f.manager->forceCloseWebView(1s), 5s);
        // The whole console is printed on failure, because the expected line usually differs from
        // the real one by only a few words.
        QVERIFY2(f.console.contains(line), qPrintable(f.console.lines().join('\n')));
        QCOMPARE(f.console.contains(QStringLiteral("✅ [WebView] close() ejecutado")), executedLine);
        QVERIFY(f.console.contains(QStringLiteral("✅ [WebView] forceCloseWebView() completado")));
        QVERIFY(f.manager->state().isClosed());
    }

    // A window that closes with an error saying it cannot be found has reached the wanted end, so
    // the manager logs it as information and the waiting task completes.
    void closedSignalWithMissingWindowErrorIsInformational() {
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        window->closeBehaviour = CloseBehaviour::NeverCloses;
        bool done = false;
        [](movola::WebviewManager *m, bool *done) -> QCoro::Task<> {
            auto closing = m->forceCloseWebView(2s);
            co_await closing;
            *done = true;
        }(f.manager.get(), &done);
        // Lets the force close get as far as waiting for the window before the signal arrives. 100
        // ms is well inside the 2 s it was given.
        f.clock.advance(100ms);
        window->simulateClosed(QStringLiteral("Can not find webview window for id 1"));
        QVERIFY(f.advanceUntil([&] { return done; }, 1s));
        QVERIFY(f.console.contains(
            QStringLiteral("ℹ️ [WebView] onClose reportó ventana inexistente (carrera nativa), continuando...")));
    }

    // The order matters: the window has to be closed before its profile folder is removed. The
    // test records the folder's existence at the moment of closing, as the end result alone would
    // look the same in either order.
    void clearPersistentSessionDataClosesTheWindowThenDeletesTheProfile() {
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        const QString profile = f.manager->webViewUserDataFolderPath();
        QDir(profile).mkpath(QStringLiteral("Local Storage"));
        // A file and a subfolder make the profile non-empty, so the wipe has to delete recursively
        // to pass.
        QFile cookie(profile + QStringLiteral("/Cookies"));
        QVERIFY(cookie.open(QIODevice::WriteOnly));
        cookie.close();
        // The profile must still be there when the window is asked to close.
        bool profileWhenClosing = false;
        // Runs when the window emits closed, during the wipe below. Checking after finish() would
        // be too late, as the folder is gone by then.
        connect(window.get(), &movola::BrowserWindow::closed, this,
                [&] { profileWhenClosing = QFileInfo(profile).isDir(); });

        f.finish(f.manager->clearPersistentSessionData(), 5s);
        QVERIFY(window->isClosed());
        QVERIFY(profileWhenClosing);
        QVERIFY(!QFileInfo::exists(profile));
        QVERIFY(f.console.contains(QStringLiteral("✅ [WebView] Perfil persistente eliminado: ") + profile));
        QVERIFY(!f.shell.calls.contains(QStringLiteral("closeWarning")));

        // A second wipe finds neither window nor folder. It must end normally with an information
        // line.
        f.finish(f.manager->clearPersistentSessionData(), 5s);
        QVERIFY(f.console.contains(QStringLiteral("ℹ️ [WebView] No existe carpeta de perfil, nada que limpiar")));
    }

    // A window opened by hand (no postpone callback) and a scheduled break's window, in either
    // order: each window's close and postpone reach the callbacks of the request that opened it.
    void eachWindowRunsItsOwnRequestsCallbacks_data() {
        QTest::addColumn<bool>("byHandFirst");
        QTest::newRow("by hand, then a break") << true;
        QTest::newRow("a break, then by hand") << false;
    }
    // The second argument of openWindow() decides whether the request brings a postpone callback,
    // the third is the tag its callbacks record. With byHandFirst true, the first window is "hand"
    // without postpone and the second is "break" with it; with false the two swap.
    void eachWindowRunsItsOwnRequestsCallbacks() {
        QFETCH(bool, byHandFirst);
        WebviewFixture f;
        const QString firstTag = byHandFirst ? QStringLiteral("hand") : QStringLiteral("break");
        const QString secondTag = byHandFirst ? QStringLiteral("break") : QStringLiteral("hand");
        const auto first = f.openWindow(QStringLiteral("https://pausas.example.test/break"), !byHandFirst, firstTag);
        QVERIFY(first);
        const auto second = f.openWindow(QStringLiteral("https://pausas.example.test/break"), byHandFirst, secondTag);
        QVERIFY(second && first->isClosed());
        // Opening the second window closed the first, and the tag shows that the first request's
        // own callback ran, not the one that had just been registered.
        QCOMPARE(f.closedTags, QStringList{firstTag});

        second->postFromPage(QStringLiteral(R"({"type":"POSPONED_KINETTO"})"), WebviewFixture::origin());
        QVERIFY(f.advanceUntil(
            [&] {
                return f.console.contains(QStringLiteral("✅ [WebView] forceCloseWebView() completado")) ||
                       !f.postponedTags.isEmpty();
            },
            5s));
        if (byHandFirst) {
            QCOMPARE(f.postponedTags, QStringList{QStringLiteral("break")});
            // Here the second close comes from the user. In the other order it comes from the
            // window closing by default, so both branches meet at the same wait below.
            second->simulateUserClose();
        } else {
            // The window opened by hand has no postpone callback: it closes by default, and the
            // break's callback is not taken.
            QVERIFY(f.console.contains(QStringLiteral("⚠️ [WebView] NO HAY CALLBACK ASIGNADO PARA POSPONER")));
            QVERIFY(f.postponedTags.isEmpty());
        }
        QVERIFY(f.advanceUntil([&] { return f.closedTags.size() == 2; }, 5s));
        // Compares order as well as content: one close for each request, the first window's before
        // the second's.
        QCOMPARE(f.closedTags, (QStringList{firstTag, secondTag}));
    }

    // closeWebView() with no window (every logout makes that call) leaves nothing behind: the
    // next window's page logout and the user's close work as usual.
    void closeWithoutWindowLeavesTheNextWindowAlone() {
        WebviewFixture f;
        // If this call left the programmatic-close flag set, the logout posted below would be
        // ignored and the user's close would show no warning. Both are checked.
        f.manager->closeWebView();
        const auto window = f.openWindow();
        QVERIFY(window);
        window->postFromPage(QStringLiteral("logout"), WebviewFixture::origin());
        QVERIFY(f.advanceUntil([&] { return f.logout.calls == 1; }, 2s));
        window->simulateUserClose();
        QVERIFY(f.advanceUntil([&] { return f.manager->state().isClosed(); }, 1s));
        QCOMPARE(f.shell.calls.count(QStringLiteral("closeWarning")), 1);
    }

    // A stop (closeWebView) or a logout's profile wipe that comes while a window is being opened
    // cancels that open: while the host starts, nothing is created and no profile folder appears;
    // once the window exists, it is closed without a dialog and without the caller's callback.
    void closeOrWipeCancelsAnOpenInProgress_data() {
        // The rows pair each way of cancelling with each moment it can arrive: before the window
        // is created and after.
        QTest::addColumn<bool>("wipe");
        QTest::addColumn<bool>("windowCreated");
        QTest::newRow("stop while the host starts") << false << false;
        QTest::newRow("wipe while the host starts") << true << false;
        QTest::newRow("stop while the window is prepared") << false << true;
        QTest::newRow("wipe while the window is prepared") << true << true;
    }
    void closeOrWipeCancelsAnOpenInProgress() {
        QFETCH(bool, wipe);
        QFETCH(bool, windowCreated);
        WebviewFixture f;
        const QString profile = f.manager->webViewUserDataFolderPath();
        if (!windowCreated) {
            // Holding the platform keeps the open waiting at its availability check, so the cancel
            // is sure to arrive before a window is created.
            f.platform.hold();
        }
        const auto outcome = f.startOpen();
        QVERIFY(f.advanceUntil(
            [&] { return windowCreated ? f.platform.creations == 1 : f.platform.availabilityChecks == 1; }, 5s));
        // Shared with the coroutine, so the flag stays valid if a failed check makes this function
        // return while the wipe is still running.
        auto wiping = std::make_shared<bool>(false);
        if (wipe) {
            [](movola::WebviewManager *m, std::shared_ptr<bool> done) -> QCoro::Task<> {
                co_await m->clearPersistentSessionData();
                *done = true;
            }(f.manager.get(), wiping);
        } else {
            f.manager->closeWebView();
        }
        // Released only after the cancel, so the open resumes and has to notice by itself that it
        // was cancelled.
        f.platform.release();
        QVERIFY(f.advanceUntil([&] { return outcome->done && (!wipe || *wiping); }, 10s));
        // The caller learns of the cancel through an exception, while the manager's state must
        // hold no error: a cancelled open is not shown as a failed one.
        QCOMPARE(outcome->error, std::optional<QString>(QStringLiteral("Exception: Apertura de WebView cancelada")));
        QCOMPARE(f.platform.creations, windowCreated ? 1 : 0);
        QVERIFY(f.platform.openWindows().isEmpty());
        // Only a window that was created has to be closed, so the line about a programmatic close
        // is expected in those two rows alone.
        if (windowCreated) {
            QVERIFY(f.advanceUntil(
                [&] {
                    return f.console.contains(
                        QStringLiteral("ℹ️ [WebView] Cierre programático, no se muestra diálogo"));
                },
                2s));
        }
        QCOMPARE(f.closeCallbacks, 0);
        QVERIFY(!f.shell.calls.contains(QStringLiteral("closeWarning")));
        QVERIFY(!f.manager->state().error());
        QVERIFY(!f.manager->state().isLoading() && !f.manager->state().isInitialized());
        // A stop after the window was created is the one case left out: there the profile may
        // already exist, and closeWebView() is not asked to delete it.
        if (wipe || !windowCreated) {
            QVERIFY(!QFileInfo::exists(profile));
        }
    }

    // The first reload comes before any window exists and must neither fail nor be remembered, so
    // the window counts 1 and not 2.
    void reloadReachesTheOpenWindowOnly() {
        WebviewFixture f;
        f.manager->reloadWebView();
        const auto window = f.openWindow();
        QVERIFY(window);
        f.manager->reloadWebView();
        QCOMPARE(window->reloads, 1);
    }
};

// An ordinary function instead of a QTEST main macro, so one program can run several test classes.
// The result is qExec()'s: 0 when every test passed.
int runWebviewCloseTests(int argc, char **argv) {
    TstWebviewClose test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webview_close.moc"

/*
 * Checks what the webview manager does with messages posted by the page and which scripts it
 * injects into the window in return. Each test opens a fake window, posts text with an origin or
 * requests a URL, moves the fixture's clock and then reads the logout counter, postpone records,
 * shell calls, stored preferences and console lines. Injected scripts are not run: the fake window
 * records them, and the tests count those containing a marker text. Several checks sit one
 * millisecond before and exactly on a delay, so changing a delay in the manager means changing the
 * numbers here.
 */
#include "webview_fixture.h"

#include <QtTest>

using namespace std::chrono_literals;
using movola::test::FakeBrowserWindow;
using movola::test::WebviewFixture;

namespace {
// Pieces of text that identify the injected scripts. Each must occur only in its own script, or
// the counts below would mix them: if the reduced retry script contained the logout marker, the
// row where the retry works would fail as well.
const QString kLogoutMarker = QStringLiteral("__movolaLogoutObserver");
const QString kRetryMarker = QStringLiteral("no observer, no timers");
const QString kSoundMarker = QStringLiteral("__movola_sound_toggle_wrapper");
} // namespace

class TstWebviewMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the posted text, how many logouts and postponements it must cause, and a
    // piece of the console line expected. Bare words, JSON strings and JSON objects are all
    // accepted, and anything else must be ignored without an error.
    void messageFormsAndTypes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("logouts");
        QTest::addColumn<int>("postpones");
        QTest::addColumn<QString>("line");
        // Surrounding spaces and letter case do not count: "  LogOut " is a logout.
        QTest::newRow("plain logout") << QStringLiteral("  LogOut ") << 1 << 0
                                      << QStringLiteral("🔒 [WebView] Mensaje de logout recibido, ejecutando...");
        QTest::newRow("JSON string") << QStringLiteral(R"("LOGOUT")") << 1 << 0 << QStringLiteral("Paso 1");
        QTest::newRow("JSON object, any case")
            << QStringLiteral(R"({"type":"Logout"})") << 1 << 0 << QStringLiteral("Paso 2");
        // A type that is not a string matches no event, so 5 is reported as not recognised and
        // starts nothing.
        QTest::newRow("numeric type") << QStringLiteral(R"({"type":5})") << 0 << 0
                                      << QStringLiteral("ℹ️ [WebView] Tipo de mensaje no reconocido, ignorando");
        QTest::newRow("array") << QStringLiteral("[1]") << 0 << 0 << QStringLiteral("no reconocido");
        QTest::newRow("other text") << QStringLiteral("hola") << 0 << 0 << QStringLiteral("no reconocido");
        QTest::newRow("empty") << QStringLiteral("   ") << 0 << 0
                               << QStringLiteral("ℹ️ [WebView] Mensaje vacío ignorado");
        // The type is trimmed and put in upper case before it is looked up, so " otra_cosa " is
        // reported as "OTRA_COSA".
        QTest::newRow("unknown type") << QStringLiteral(R"({"type":" otra_cosa "})") << 0 << 0
                                      << QStringLiteral("ℹ️ [WebView] Evento \"OTRA_COSA\" sin handler asignado");
        QTest::newRow("postpone record") << QStringLiteral(R"({"type":"POSPONED_KINETTO","payload":{"a":1},"meta":{}})")
                                         << 0 << 1 << QStringLiteral("⏸️ [WebView] Payload: {\"a\":1}");
        QTest::newRow("postpone as JSON string") << QStringLiteral(R"("posponed_kinetto")") << 0 << 1
                                                 << QStringLiteral("✅ [WebView] Callback de posponer completado");
        // The row carries both payload "x" and payloadPreview "vista", and the preview is the one
        // printed.
        QTest::newRow("debug payload")
            << QStringLiteral(R"({"type":"__MOVOLA_DEBUG_POST_MESSAGE__","payload":"x","payloadPreview":"vista"})") << 0
            << 0 << QStringLiteral("🐞 [WebView Debug] postMessage payload: vista");
        QTest::newRow("debug error") << QStringLiteral(R"({"type":"__MOVOLA_DEBUG_POST_MESSAGE_ERROR__","error":"e1"})")
                                     << 0 << 0 << QStringLiteral("🐞 [WebView Debug] Error generando vista previa: e1");
        // The text " Ir " is printed trimmed, and a JSON null role appears as the word null.
        QTest::newRow("debug click")
            << QStringLiteral(
                   R"({"type":"__MOVOLA_DEBUG_CLICK__","tagName":"BUTTON","id":"b","classes":"c","text":" Ir ","role":null,"ariaLabel":"a","outerHTML":" <b></b> ","dataset":{"k":"v"}})")
            << 0 << 0
            << QStringLiteral("🐞 [WebView Debug] Click detectado -> tag: BUTTON, id: b, classes: c, text: Ir, role: "
                              "null, aria-label: a");
    }
    void messageFormsAndTypes() {
        QFETCH(QString, text);
        QFETCH(int, logouts);
        QFETCH(int, postpones);
        QFETCH(QString, line);
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        window->postFromPage(text, WebviewFixture::origin());
        // The condition is false on purpose, so the full second passes. A logout or postponement
        // that came twice or came late is then included in the counts below.
        f.advanceUntil([&] { return false; }, 1s);
        QVERIFY2(f.console.contains(line), qPrintable(f.console.lines().join('\n')));
        QCOMPARE(f.logout.calls, logouts);
        QCOMPARE(f.postponeRecords.size(), postpones);
    }

    // The callback receives the entire message, not just its payload, so fields such as meta reach
    // it too. A bare string carries no record, and the callback still runs, with an empty value.
    void postponeCallbackGetsTheWholeRecord() {
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        const QString text = QStringLiteral(
            R"({"type":"POSPONED_KINETTO","payload":{"source":"button"},"meta":{"source":"button-click"}})");
        window->postFromPage(text, WebviewFixture::origin());
        window->postFromPage(QStringLiteral(R"("POSPONED_KINETTO")"), WebviewFixture::origin());
        QVERIFY(f.advanceUntil([&] { return f.postponeRecords.size() == 2; }, 1s));
        // ordered_json keeps its members in their original order and compares them in that order,
        // so the record must arrive with its fields unsorted.
        QCOMPARE(f.postponeRecords[0], nlohmann::ordered_json::parse(text.toStdString()));
        QVERIFY(!f.postponeRecords[1]);
    }

    // The markup is trimmed before printing, and the dataset is written as compact JSON, each on
    // its own line.
    void debugClickPrintsMarkupAndData() {
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        window->postFromPage(
            QStringLiteral(R"({"type":"__MOVOLA_DEBUG_CLICK__","outerHTML":"  <i>x</i> ","dataset":{"k":"v"}})"),
            WebviewFixture::origin());
        f.clock.advance(10ms);
        QVERIFY(f.console.contains(QStringLiteral("🐞 [WebView Debug]   outerHTML: <i>x</i>")));
        QVERIFY(f.console.contains(QStringLiteral("🐞 [WebView Debug]   data: {\"k\":\"v\"}")));
    }

    // Only the break page's own origin may ask for a logout or a postponement.
    void messagesFromAnotherOriginAreDropped() {
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        // The first message comes from another host, the second from the right host over http
        // instead of https. Both are refused, so the scheme is part of the comparison.
        window->postFromPage(QStringLiteral(R"({"type":"logout","note":"CONTENT-1"})"),
                             QStringLiteral("https://elsewhere.example.test"));
        window->postFromPage(QStringLiteral("logout CONTENT-2"), QStringLiteral("http://pausas.example.test"));
        f.clock.advance(1s);
        QCOMPARE(f.logout.calls, 0);
        // One line each, naming the refused origin and nothing of the message.
        QCOMPARE(f.console.count(QStringLiteral("⚠️ [WebView] Mensaje ignorado: origen no permitido")), 2);
        QVERIFY(f.console.contains(
            QStringLiteral("⚠️ [WebView] Mensaje ignorado: origen no permitido (https://elsewhere.example.test)")));
        QVERIFY(f.console.contains(
            QStringLiteral("⚠️ [WebView] Mensaje ignorado: origen no permitido (http://pausas.example.test)")));
        // Both messages carry this text only so that it can be searched for here: nothing of a
        // refused message may reach the console, not even through the usual received line.
        QVERIFY(!f.console.contains(QStringLiteral("CONTENT-")));
        QVERIFY(!f.console.contains(QStringLiteral("Message received")));
    }

    void logoutIsIgnoredWhileTheWindowIsBeingClosed() {
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        window->closeBehaviour = FakeBrowserWindow::CloseBehaviour::NeverCloses;
        // The task is not awaited. It runs up to its first wait and stays there, because the
        // window never reports its closing, so the logout below arrives in the middle of the
        // close.
        f.manager->forceCloseWebView();
        window->postFromPage(QStringLiteral("logout"), WebviewFixture::origin());
        f.clock.advance(4s);
        QCOMPARE(f.logout.calls, 0);
        QVERIFY(f.console.contains(
            QStringLiteral("ℹ️ [WebView] Mensaje LOGOUT ignorado durante cierre programático")));
    }

    // The main window must be shown and then focused whether the logout works or fails; the rows
    // differ only in the final console line, which tells which path did it.
    void logoutFromThePageShowsAndFocusesTheMainWindow_data() {
        QTest::addColumn<bool>("logoutFails");
        QTest::addColumn<QStringList>("shellCalls");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("logout done") << false << QStringList{QStringLiteral("showMain"), QStringLiteral("focusMain")}
                                     << QStringLiteral("🔓 [WebView] Logout completado exitosamente");
        QTest::newRow("logout failed: fallback")
            << true << QStringList{QStringLiteral("showMain"), QStringLiteral("focusMain")}
            << QStringLiteral("✅ [WebView] Ventana principal mostrada (fallback)");
    }
    void logoutFromThePageShowsAndFocusesTheMainWindow() {
        QFETCH(bool, logoutFails);
        QFETCH(QStringList, shellCalls);
        QFETCH(QString, lastLine);
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        f.logout.fails = logoutFails;
        window->postFromPage(QStringLiteral("logout"), WebviewFixture::origin());
        // Waits for the last line of the path, so that the shell calls are complete when they are
        // compared. The order of the calls is compared too.
        QVERIFY(f.advanceUntil([&] { return f.console.contains(lastLine); }, 2s));
        QCOMPARE(f.logout.calls, 1);
        QCOMPARE(f.shell.calls, shellCalls);
        QCOMPARE(f.console.contains(
                     QStringLiteral("⚠️ [WebView] Error en logout desde WebView: Exception: logout refused")),
                 logoutFails);
    }

    // One click passes through three places: the stored preference, the tray menu and the switch
    // drawn in the page. Sound starts enabled, so the first toggle stores false.
    void soundToggleFromThePageStoresUpdatesTrayAndRerenders() {
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        window->postFromPage(QStringLiteral(R"({"type":"TOGGLE_BREAK_SOUND"})"), WebviewFixture::origin());
        QVERIFY(f.advanceUntil(
            [&] { return window->evaluationsContaining(QStringLiteral("var isEnabled = false;")) == 1; }, 1s));
        QCOMPARE(f.preferences.values.value(QStringLiteral("break_sound_enabled")), QVariant(false));
        QCOMPARE(f.shell.calls, QStringList{QStringLiteral("trayMenu")});
        QVERIFY(f.console.contains(QStringLiteral("🔊 [WebView] Sonido de pausa actualizado desde WebView: false")));

        // A toggle made elsewhere (the tray) reaches the open page.
        f.preferences.values.insert(QStringLiteral("break_sound_enabled"), true);
        f.finish(f.manager->syncBreakSoundToggleUi(), 1s);
        // The first script with true came from opening the window, the second from the sync. Both
        // waits together stay under the 3 s at which a timed re-injection would add another.
        QCOMPARE(window->evaluationsContaining(QStringLiteral("var isEnabled = true;")), 2);
    }

    void urlRequestReinjectsTheButtonsAfter900msIntoTheSameWindowOnly() {
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        f.clock.advance(6s); // past the 3 s and 5 s re-injections
        // Both counts are taken after the timed injections are over, so any increase below comes
        // from the URL request.
        const int logouts = window->evaluationsContaining(kLogoutMarker);
        const int sounds = window->evaluationsContaining(kSoundMarker);
        // The query carries a token, and the console must show the address without it; the search
        // for SECRET2 covers all lines printed so far.
        window->requestUrl(QStringLiteral("https://pausas.example.test/next?accessToken=SECRET2"));
        QVERIFY(f.console.contains(QStringLiteral("🌐 [WebView] URL requested: https://pausas.example.test/next")));
        QVERIFY(!f.console.lines().join('\n').contains(QStringLiteral("SECRET2")));
        // 899 ms plus 1 ms makes the 900 ms delay: nothing may be injected before it, and each
        // button exactly once on it.
        f.clock.advance(899ms);
        QCOMPARE(window->evaluationsContaining(kLogoutMarker), logouts);
        f.clock.advance(1ms);
        QCOMPARE(window->evaluationsContaining(kLogoutMarker), logouts + 1);
        QCOMPARE(window->evaluationsContaining(kSoundMarker), sounds + 1);

        window->requestUrl(QStringLiteral("not a url"));
        QVERIFY(f.console.contains(QStringLiteral("🌐 [WebView] URL requested (no parseable)")));
        // Closes the window and then lets more than 900 ms pass. The count must not grow, since a
        // delayed injection may not reach a window that has been closed.
        f.manager->closeWebView();
        f.clock.advance(1s);
        QCOMPARE(window->evaluationsContaining(kLogoutMarker), logouts + 1);
    }

    // One injection belongs to the opening itself. The clock then reaches 2999 ms, 3000 ms and
    // 5000 ms, where the totals must be 1, 2 and 3, with the sound switch injected as often as the
    // logout button.
    void buttonsAreReinjected3And5SecondsAfterOpening() {
        WebviewFixture f;
        const auto window = f.openWindow();
        QVERIFY(window);
        QCOMPARE(window->evaluationsContaining(kLogoutMarker), 1);
        f.clock.advance(2999ms);
        QCOMPARE(window->evaluationsContaining(kLogoutMarker), 1);
        f.clock.advance(1ms);
        QCOMPARE(window->evaluationsContaining(kLogoutMarker), 2);
        f.clock.advance(2s);
        QCOMPARE(window->evaluationsContaining(kLogoutMarker), 3);
        QCOMPARE(window->evaluationsContaining(kSoundMarker), 3);
    }

    void failedLogoutButtonIsRetriedOnceWithTheReducedScript_data() {
        QTest::addColumn<bool>("retryFails");
        QTest::newRow("retry works") << false;
        QTest::newRow("retry fails too") << true;
    }
    // A failing logout button may delay the opening but must not make it fail. The manager waits,
    // tries once more with a reduced script, and carries on whatever the result.
    void failedLogoutButtonIsRetriedOnceWithTheReducedScript() {
        QFETCH(bool, retryFails);
        WebviewFixture f;
        f.platform.creationOutcomes = {};
        // Every logout-button script fails from the first window on.
        QObject::connect(f.manager.get(), &movola::WebviewManager::stateChanged, &f.platform,
                         [&](const movola::WebviewState &, const movola::WebviewState &next) {
                             // The failure has to be installed as soon as the state holds the
                             // window, because the first injection happens before the open returns
                             // it. The cast gives null for states without a window, which are
                             // skipped.
                             if (auto *window = dynamic_cast<FakeBrowserWindow *>(next.webview().get())) {
                                 // retryFails is captured by value because the window stores this
                                 // function and calls it later.
                                 window->failEvaluation = [retryFails](const QString &script) {
                                     return script.contains(kLogoutMarker) ||
                                            (retryFails && script.contains(kRetryMarker));
                                 };
                             }
                         });
        const auto outcome = f.startOpen();
        // 3550 ms of fixed waits plus the 3 s before the retry.
        f.clock.advance(6549ms);
        // The waits add up to 6550 ms, so at 6549 ms the open must still be pending and one
        // millisecond later it must be done.
        QVERIFY(!outcome->done);
        f.clock.advance(1ms);
        QVERIFY(outcome->done && !outcome->error);
        const auto window = f.platform.lastWindow();
        // Exactly one retry in both rows: when the reduced script fails too, the failure is logged
        // and no further attempt follows.
        QCOMPARE(window->evaluationsContaining(kRetryMarker), 1);
        QVERIFY(f.console.contains(
            QStringLiteral("⚠️ [WebView] Error inyectando botón de logout: script evaluation failed")));
        QCOMPARE(f.console.contains(QStringLiteral("⚠️ [WebView] Error en reintento de inyección de botón: ")),
                 retryFails);
        // The sound switch is still injected after the logout button's troubles.
        QVERIFY(window->evaluationsContaining(kSoundMarker) >= 1);
    }

    // The setting is read before the switch can be drawn, so a store that cannot be read means no
    // switch script at all. The window must still open and count as initialized, since the break
    // matters more than its sound switch.
    void unreadableSoundSettingSkipsOnlyTheSwitch() {
        WebviewFixture f;
        // Set before opening, because the first injection of the switch is part of the open.
        f.preferences.failing = true;
        const auto window = f.openWindow();
        QVERIFY(window);
        QVERIFY(f.console.contains(QStringLiteral(
            "⚠️ [WebView] Error inicial al inyectar toggle de sonido: preferences store unavailable")));
        QCOMPARE(window->evaluationsContaining(kSoundMarker), 0);
        QVERIFY(f.manager->state().isInitialized());
    }
};

// Runs this class from a shared program, in the same way as runWebviewCloseTests(), and returns 0
// only if every test passed.
int runWebviewMessageTests(int argc, char **argv) {
    TstWebviewMessages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webview_messages.moc"

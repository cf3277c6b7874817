/*
 * Drives break window openings through WebviewFixture, where the platform is a fake and time
 * passes as a test advances the clock. A test queues the platform's outcomes first, calls
 * startOpen(), advances the clock, and then reads the returned OpenOutcome, the manager's state
 * and the captured console lines. Between them the tests fix the waits of a successful open, the
 * turn-taking of overlapping requests, the retries while the native channel is not ready, and what
 * a failure leaves behind in the state.
 */
#include "webview_fixture.h"

#include <QtTest>

using namespace std::chrono_literals;
using movola::test::FakeBrowserWindowPlatform;
using movola::test::WebviewFixture;
using Outcome = FakeBrowserWindowPlatform::Outcome;

// Makes the list a type QVariant can carry, so that it can serve as a data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(QList<Outcome>)

class TstWebviewOpen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensAndPreparesTheWindowAfterItsFixedWaits_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("titles");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("tokens");
        // 500 + 300 + titles x 150 + 200 + 1500
        QTest::newRow("address with a host and tokens")
            << QStringLiteral("https://pausas.example.test/break?breakId=7&accessToken=ACCESS-SECRET-1"
                              "&tokenId=ID-SECRET-2")
            << 7 << 3550 << true;
        // With no host there is one title fewer to search for. The fixed waits come to 2500 ms, so
        // 6 titles give 2500 + 900 = 3400, against 2500 + 1050 = 3550 for the 7 titles of the row
        // above.
        QTest::newRow("address without a host") << QStringLiteral("file:///srv/pausa.html") << 6 << 3400 << false;
    }
    void opensAndPreparesTheWindowAfterItsFixedWaits() {
        QFETCH(QString, url);
        QFETCH(int, titles);
        QFETCH(int, waitMs);
        QFETCH(bool, tokens);
        WebviewFixture f;
        QList<movola::WebviewState> states;
        // Keeps each new state in order, so that the first change can be checked after the open
        // has ended: it has to be the loading state, still without a window.
        connect(f.manager.get(), &movola::WebviewManager::stateChanged, this,
                [&](const movola::WebviewState &, const movola::WebviewState &next) { states.append(next); });

        const auto outcome = f.startOpen(url);
        // Stopping one millisecond short, at 3549 of 3550, and then adding the last one pins the
        // total from both sides: a shorter wait fails the first check, a longer one the check
        // after the last step.
        f.clock.advance(std::chrono::milliseconds(waitMs - 1));
        QVERIFY(!outcome->done);
        QVERIFY(f.manager->state().isLoading());
        f.clock.advance(1ms);
        QVERIFY(outcome->done);
        QVERIFY(!outcome->error);

        const auto window = f.platform.lastWindow();
        QVERIFY(window);
        QCOMPARE(window->launchedUrls, QStringList{url});
        QCOMPARE(window->settings.width, 1400);
        QCOMPARE(window->settings.height, 1000);
        QCOMPARE(window->settings.title, QStringLiteral("Doravu Dezorod"));
        QVERIFY(window->settings.openMaximized && window->settings.useWindowPositionAndSize);
        // The browser profile belongs under the local application data folder, and the directory
        // must really exist on disk by the time the window is ready, not just be named in the
        // settings.
        const QString profile = f.paths.localAppDataDir() + QStringLiteral("/Movola/webview");
        QCOMPARE(window->settings.userDataFolder, profile);
        QVERIFY(QFileInfo(profile).isDir());

        // Focus script first, then the four bridge scripts in their order.
        QCOMPARE(window->evaluatedScripts.size(), 5);
        // The size check has to stay ahead of these lines. A mismatch there ends the test
        // function, which keeps the indexes inside the list.
        QVERIFY(window->evaluatedScripts[0].contains(QStringLiteral("document.hasFocus")));
        QVERIFY(window->evaluatedScripts[1].contains(QStringLiteral("calc(100vh - 50px)")));
        QVERIFY(window->evaluatedScripts[2].contains(QStringLiteral("__movolaPostponeBridge")));
        QVERIFY(window->evaluatedScripts[3].contains(QStringLiteral("__movolaLogoutObserver")));
        QVERIFY(window->evaluatedScripts[4].contains(QStringLiteral("var isEnabled = true;")));

        // Two passes over the titles; only the break window's own title is found.
        QCOMPARE(f.console.count(QStringLiteral("[WindowFocusService] Buscando ventana")), 2 * titles);
        // One request for each pass: 7 titles searched twice give 14 search lines, yet the window
        // is found, and brought forward, once a pass.
        QCOMPARE(window->frontRequests, 2);
        QCOMPARE(f.console.count(QStringLiteral("Ventana encontrada (HWND: 4242)")), 2);

        const auto &state = f.manager->state();
        QVERIFY(state.isInitialized() && !state.isLoading() && !state.isClosed());
        QCOMPARE(state.webview(), window);
        QVERIFY(!states.isEmpty() && states.first().isLoading() && !states.first().webview());
        QVERIFY(f.console.contains(QStringLiteral("✅ [WebView] WebView configurado y estado actualizado")));
        // The tokens are seen, their values never printed.
        QCOMPARE(f.console.contains(QStringLiteral("accessToken: present, tokenId: present")), tokens);
        // Both token values contain this word, so a single search over all the lines covers the
        // two of them.
        QVERIFY(!f.console.lines().join('\n').contains(QStringLiteral("SECRET")));
    }

    // The token stands after the # here, so the presence check has to look into the fragment as
    // well as the query. There is no tokenId anywhere in the address, which is why it is reported
    // as MISSING while the platform parameter is printed in full.
    void addressLineShowsPresenceOfTokensOnly() {
        WebviewFixture f;
        const auto outcome = f.startOpen(
            QStringLiteral("https://pausas.example.test/break?platform=windows-kinetto-web#accessToken=SECRET1"));
        QVERIFY(f.advanceUntil([&] { return outcome->done; }, 10s));
        QVERIFY(f.console.contains(QStringLiteral("accessToken: present, tokenId: MISSING")));
        QVERIFY(f.console.contains(QStringLiteral("platform=windows-kinetto-web")));
        QVERIFY(!f.console.lines().join('\n').contains(QStringLiteral("SECRET1")));
    }

    // One open holds the slot; two more wait for its release; the first of them takes the slot,
    // the other is refused; a request after that release waits for the next one.
    void creationSlotLetsOneWaiterThroughAndRefusesTheOther() {
        WebviewFixture f;
        // Held before the first request starts, so that this request cannot finish and the next
        // two are bound to find the slot taken.
        f.platform.hold();
        const auto first = f.startOpen();
        const auto second = f.startOpen();
        const auto third = f.startOpen();
        QCOMPARE(f.console.count(QStringLiteral("⏳ [WebView] Creación en curso. Esperando turno...")), 2);
        f.platform.release();
        QVERIFY(f.advanceUntil([&] { return first->done; }, 10s));
        QVERIFY(!first->error);
        // When the first request lets go, the second takes the slot and the third gives up soon
        // after, well before the second is done.
        QVERIFY(f.advanceUntil([&] { return third->done; }, 1s));
        QCOMPARE(third->error, QStringLiteral("Exception: WebView ocupado"));
        QVERIFY(f.console.contains(QStringLiteral("⚠️ [WebView] No se pudo iniciar la creación del WebView")));
        QVERIFY(!second->done);
        // A refused request tells only its caller. The shared state keeps no error, unlike after a
        // failed check or creation, because another open is still using that state.
        QVERIFY(!f.manager->state().error());

        const auto fourth = f.startOpen();
        // The second request holds the slot now, so the fourth adds one waiting line to the two
        // printed earlier.
        QCOMPARE(f.console.count(QStringLiteral("Esperando turno")), 3);
        QVERIFY(f.advanceUntil([&] { return second->done; }, 10s));
        QVERIFY(!second->error);
        // advanceUntil() stops at the first 10 ms step that finds the second request done. The
        // fourth being unfinished at that point shows that the two did not run side by side.
        QVERIFY(!fourth->done);
        QVERIFY(f.advanceUntil([&] { return fourth->done; }, 10s));
        QVERIFY(!fourth->error);
        // First, second and fourth each created a window; the refused third never got that far.
        QCOMPARE(f.platform.creations, 3);
    }

    // The two lists are queued on the fake platform, one outcome for each attempt, and an empty
    // list leaves the platform succeeding. checkTimesMs holds the virtual times of the
    // availability checks, counted from the start of the request: waits of 200 and then 400 ms put
    // the second check at 200 and the third at 600.
    void availabilityAndCreationRetries_data() {
        QTest::addColumn<QList<Outcome>>("availability");
        QTest::addColumn<QList<Outcome>>("creation");
        QTest::addColumn<QList<int>>("checkTimesMs");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("runtimeDialog");
        QTest::newRow("never ready: waits 200, 400, 600 ms, then runtime missing")
            << QList<Outcome>{Outcome::ChannelNotReady, Outcome::ChannelNotReady, Outcome::ChannelNotReady}
            << QList<Outcome>{} << QList<int>{0, 200, 600}
            << QStringLiteral("Exception: WebView no disponible (runtime/canal nativo)") << true;
        QTest::newRow("ready at the third check")
            << QList<Outcome>{Outcome::ChannelNotReady, Outcome::ChannelNotReady, Outcome::Succeed} << QList<Outcome>{}
            << QList<int>{0, 200, 600} << QString() << false;
        // A missing runtime is settled by the one check at time 0, whereas a channel that is not
        // ready earns further tries. Both end in the same error and the same dialog.
        QTest::newRow("runtime missing") << QList<Outcome>{Outcome::Unavailable} << QList<Outcome>{} << QList<int>{0}
                                         << QStringLiteral("Exception: WebView no disponible (runtime/canal nativo)")
                                         << true;
        // Running out of creation attempts has an error text of its own and shows no dialog, since
        // the availability check had already succeeded.
        QTest::newRow("creation never ready")
            << QList<Outcome>{}
            << QList<Outcome>{Outcome::ChannelNotReady, Outcome::ChannelNotReady, Outcome::ChannelNotReady}
            << QList<int>{0} << QStringLiteral("Exception: No se pudo crear WebView (plugin no disponible)") << false;
        QTest::newRow("creation ready at the second attempt")
            << QList<Outcome>{} << QList<Outcome>{Outcome::ChannelNotReady, Outcome::Succeed} << QList<int>{0}
            << QString() << false;
        // This text has no "Exception: " in front because startOpen() stores the bare message of a
        // PlatformError, but the toString() form of a WebviewException.
        QTest::newRow("other availability failure")
            << QList<Outcome>{Outcome::Fail} << QList<Outcome>{} << QList<int>{0}
            << QStringLiteral("fake availability failure") << false;
    }
    void availabilityAndCreationRetries() {
        QFETCH(QList<Outcome>, availability);
        QFETCH(QList<Outcome>, creation);
        QFETCH(QList<int>, checkTimesMs);
        QFETCH(QString, error);
        QFETCH(bool, runtimeDialog);
        WebviewFixture f;
        // The outcomes must be queued before startOpen(), as the first availability check already
        // happens inside that call: the loop below expects a count of 1 with the clock still at 0.
        f.platform.availabilityOutcomes.assign(availability.begin(), availability.end());
        f.platform.creationOutcomes.assign(creation.begin(), creation.end());
        const auto outcome = f.startOpen();
        // Each availability check happens exactly at its time, not a millisecond before.
        qint64 now = 0;
        // With times 0, 200 and 600 the clock moves by 199 + 1 and then by 399 + 1. Before each
        // last millisecond the count must still be i, and right after it i + 1.
        for (int i = 0; i < checkTimesMs.size(); ++i) {
            if (checkTimesMs[i] > now) {
                f.clock.advance(std::chrono::milliseconds(checkTimesMs[i] - 1 - now));
                QCOMPARE(f.platform.availabilityChecks, i);
                f.clock.advance(1ms);
                now = checkTimesMs[i];
            }
            QCOMPARE(f.platform.availabilityChecks, i + 1);
        }
        QVERIFY(f.advanceUntil([&] { return outcome->done; }, 10s));
        QCOMPARE(outcome->error.value_or(QString()), error);
        QCOMPARE(f.shell.calls.contains(QStringLiteral("runtimeDialog")), runtimeDialog);
        if (error.isEmpty()) {
            QVERIFY(f.manager->state().isInitialized());
            QVERIFY(!f.manager->state().error());
        } else {
            // The state carries the caller's error text behind a fixed prefix, so the two are
            // compared through the same expected string.
            QCOMPARE(f.manager->state().error(), QStringLiteral("Error al abrir pausa: ") + error);
            QVERIFY(!f.manager->state().isLoading() && !f.manager->state().isInitialized());
        }
        if (runtimeDialog) {
            QVERIFY(f.console.contains(QStringLiteral("❌ [WebView] WebView2 Runtime no está instalado.")));
        }
        // Each "not ready" answer to an availability check prints one line, the last one included.
        // Creation attempts print "(create)" instead of "(isAvailable)", so they do not disturb
        // this count.
        const int notReadyLines =
            static_cast<int>(std::count(availability.begin(), availability.end(), Outcome::ChannelNotReady));
        QCOMPARE(f.console.count(QStringLiteral("⚠️ [WebView] Canal nativo no listo (isAvailable), intento ")),
                 notReadyLines);
    }

    // The second attempt is due 250 ms after the first, and the third 500 ms after the second, at
    // 750 ms in all. Each wait is checked one millisecond before its end and again at its end.
    void creationRetryWaitsGrowBy250ms() {
        WebviewFixture f;
        f.platform.creationOutcomes = {Outcome::ChannelNotReady, Outcome::ChannelNotReady, Outcome::Succeed};
        f.startOpen();
        QCoreApplication::processEvents();
        QCOMPARE(f.platform.creations, 1);
        f.clock.advance(249ms);
        QCOMPARE(f.platform.creations, 1);
        f.clock.advance(1ms);
        QCOMPARE(f.platform.creations, 2);
        f.clock.advance(499ms);
        QCOMPARE(f.platform.creations, 2);
        f.clock.advance(1ms);
        QCOMPARE(f.platform.creations, 3);
        QVERIFY(f.console.contains(QStringLiteral("⚠️ [WebView] Canal nativo no listo (create), intento 2/3: ")));
    }

    // A failed open leaves its error until clearError(), even across a later successful open;
    // the slot is free again.
    void errorSurvivesLaterOpensUntilCleared() {
        WebviewFixture f;
        f.platform.availabilityOutcomes = {Outcome::Fail};
        const auto failed = f.startOpen();
        QVERIFY(f.advanceUntil([&] { return failed->done; }, 1s));
        // The queue held a single failure, which the first request used up, so this open succeeds.
        // It could not if the failed request had kept the creation slot.
        QVERIFY(f.openWindow());
        QCOMPARE(f.manager->state().error(), QStringLiteral("Error al abrir pausa: fake availability failure"));
        f.manager->clearError();
        QVERIFY(!f.manager->state().error());
        QVERIFY(f.manager->state().isInitialized());
    }

    // The dialog is a courtesy on the way out: when showing it throws, the caller still gets the
    // error about the missing runtime, and the shell's own failure ends as a console line.
    void runtimeDialogFailureIsOnlyPrinted() {
        WebviewFixture f;
        f.shell.failing = QStringLiteral("runtimeDialog");
        f.platform.availabilityOutcomes = {Outcome::Unavailable};
        const auto outcome = f.startOpen();
        QVERIFY(f.advanceUntil([&] { return outcome->done; }, 1s));
        QCOMPARE(outcome->error, QStringLiteral("Exception: WebView no disponible (runtime/canal nativo)"));
        QVERIFY(f.console.contains(QStringLiteral(
            "⚠️ [WebView] No se pudo mostrar diálogo WebView2: Exception: shell refused runtimeDialog")));
    }
};

// Unlike QTEST_MAIN this creates no application object. The result is 0 when all tests pass and
// non-zero otherwise.
int runWebviewOpenTests(int argc, char **argv) {
    TstWebviewOpen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webview_open.moc"

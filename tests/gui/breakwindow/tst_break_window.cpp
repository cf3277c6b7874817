#include "break_window_session.h"
#include "window_closer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace std::chrono_literals;
using movola::BrowserWindow;
using movola::test::BreakWindowSession;
using nlohmann::ordered_json;

namespace {

constexpr int kPageTimeoutMs = 20000;

bool processRunning(qint64 pid) {
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Where a host started by the slow wrapper writes when its process ends, as a browser that
// flushes its data on the way out would.
constexpr auto kLateWriteVariable = "MOVOLA_TEST_LATE_PROFILE_WRITE";

// A movola-break-window whose process lives on for two seconds after its window closed (a
// loaded machine, a browser that takes its time to end), then writes into the profile folder
// named by kLateWriteVariable, if any.
QString writeSlowHost(const QTemporaryDir &dir) {
    const QString path = dir.filePath(QStringLiteral("slow-break-window-host"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) {
        return QString();
    }
    script.write(QByteArray("#!/bin/sh\n\"") + MOVOLA_BREAK_WINDOW_EXE +
                 "\" \"$@\"\n"
                 "code=$?\n"
                 "sleep 2\n"
                 "if [ -n \"$" +
                 kLateWriteVariable + "\" ]; then mkdir -p \"$" + kLateWriteVariable + "\" && echo late > \"$" +
                 kLateWriteVariable +
                 "/late-write\"; fi\n"
                 "exit $code\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// The break window on the real host and the simulator's break page. The test functions run in
// order and share one window where they can: each open costs the manager's fixed waits.
class TstBreakWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<BreakWindowSession> _s;
    std::shared_ptr<BrowserWindow> _window;
    QTemporaryDir _scripts;
    // A session whose hosts end slowly after their window closed; its tests hold no window.
    std::unique_ptr<BreakWindowSession> _slow;
    QStringList _posted;

    ordered_json js(const QString &script) const { return BreakWindowSession::js(_window, script); }
    bool jsTrue(const QString &script) const { return js(script) == true; }
    int postedOfType(const QString &type) const {
        return static_cast<int>(std::count_if(_posted.begin(), _posted.end(), [&](const QString &text) {
            const auto value = ordered_json::parse(text.toStdString(), nullptr, false);
            return value.is_object() && value.contains("type") && value.at("type") == type.toStdString();
        }));
    }

    std::shared_ptr<BrowserWindow> openBreakPage() {
        QString error;
        auto window = _s->open(_s->breakPageUrl(), &error);
        if (!window) {
            qWarning("open failed: %s", qPrintable(error));
            return nullptr;
        }
        _posted.clear();
        connect(window.get(), &BrowserWindow::webMessageReceived, this,
                [this](const QString &text, const QString &) { _posted.append(text); });
        return window;
    }

    // Waits until the page has run its own start-up (tokens read, visit counted).
    bool pageStarted() {
        return QTest::qWaitFor(
            [&] { return jsTrue(QStringLiteral("document.body.getAttribute('data-state') === 'running'")); },
            kPageTimeoutMs);
    }

    QList<qint64> hostProcesses() const { return _s->platform.runningHostProcessIds(); }

private Q_SLOTS:
    void initTestCase() {
        // As on a machine without a GPU: the hosts draw their pages in software.
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
        _s = std::make_unique<BreakWindowSession>(QStringLiteral(MOVOLA_BREAK_WINDOW_EXE));
        QString error;
        QVERIFY2(_s->start(&error), qPrintable(error));
    }

    void cleanupTestCase() {
        _window.reset();
        _s.reset();
        _slow.reset();
    }

    void pageLoadsWithItsTokensAndTheBridge() {
        _window = openBreakPage();
        QVERIFY(_window);
        QVERIFY(_s->manager->state().isInitialized());
        QCOMPARE(hostProcesses().size(), 1);
        QVERIFY(pageStarted());
        QTRY_COMPARE_WITH_TIMEOUT(
            js(QStringLiteral("document.getElementById('session-status').getAttribute('data-session')")),
            ordered_json("valid"), kPageTimeoutMs);
        QCOMPARE(js(QStringLiteral("document.getElementById('session-status').getAttribute('data-transport')")),
                 ordered_json("query"));

        // The logout button, the sound switch (on by default) and the overflow fix.
        QCOMPARE(js(QStringLiteral("(function(){var b=document.getElementById('__movola_logout_btn');"
                                   "return [b.textContent, getComputedStyle(b).backgroundColor, b.style.position,"
                                   " b.style.zIndex];})()")),
                 ordered_json::parse(R"json(["Cerrar sesión","rgb(239, 68, 68)","fixed","2147483647"])json"));
        QCOMPARE(
            js(QStringLiteral(
                "(function(){var w=document.getElementById('__movola_sound_toggle_wrapper');"
                "return [w.firstChild.textContent, w.querySelector('.__movola_sound_switch_track').style.background,"
                " w.querySelector('.__movola_sound_switch_thumb').style.transform,"
                " document.getElementById('__movola_sound_toggle_btn').getAttribute('aria-label')];})()")),
            ordered_json::parse(
                R"json(["Sonido","rgb(16, 201, 90)","translateX(32px)","Alternar sonido de pausas"])json"));
        QCOMPARE(js(QStringLiteral("[document.body.style.paddingBottom, document.body.style.overflowY,"
                                   " document.querySelector('.main').style.minHeight]")),
                 ordered_json::parse(R"json(["50px","auto","calc(100vh - 50px)"])json"));

        // The page gets window.chrome.webview.postMessage and nothing else of the host.
        QCOMPARE(js(QStringLiteral("[typeof window.chrome.webview.postMessage, typeof window.qt,"
                                   " window.__movolaPostponeBridge]")),
                 ordered_json::parse("[\"function\",\"undefined\",true]"));
        QVERIFY(!_s->console.lines().join('\n').contains(
            _s->breakPageUrl().section(QLatin1String("accessToken="), 1).left(20)));
    }

    // A page drawn in software leaves OpenGL out of the host: no driver, no software rasteriser.
    void softwareDrawnPageLoadsNoOpenGlDriver() {
        QVERIFY(_window);
        QCOMPARE(hostProcesses().size(), 1);
        QFile maps(QStringLiteral("/proc/%1/maps").arg(hostProcesses().first()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libQt6WebEngineCore"));
        for (const char *driver : {"_dri.so", "libGLX_mesa", "libEGL_mesa", "libgallium", "libLLVM"}) {
            QVERIFY2(!mapped.contains(driver), driver);
        }
    }

    // Every click on the page's "Posponer" posts one record, however often the page rebuilt the
    // button; the page's own handler still runs. A class name alone does not make a postpone button.
    void postponeButtonPostsOneRecordPerClick() {
        QVERIFY(_window);
        _s->postponeRecords.clear();
        // The page re-renders its button: taken out and put back, its text rewritten, copies of it
        // coming and going. A button that only has a telling class name is added as well.
        QVERIFY(jsTrue(QStringLiteral(
            "(function(){var b=document.getElementById('postpone-button');"
            " for (var i=0;i<5;i++){ var c=b.cloneNode(true); c.id='copy'; b.replaceWith(c); c.replaceWith(b);"
            "   b.textContent='Posponer'; }"
            " var decoy=document.createElement('button'); decoy.className='posponer'; decoy.textContent='Otra cosa';"
            " decoy.id='decoy'; document.body.appendChild(decoy); return true;})()")));
        QTest::qWait(200);
        for (int click = 0; click < 3; ++click) {
            QVERIFY(jsTrue(QStringLiteral("(function(){var b=document.getElementById('postpone-button');"
                                          " b.disabled=false; b.click(); document.getElementById('decoy').click();"
                                          " return true;})()")));
        }
        // A new copy in the page is a postpone button of its own.
        QVERIFY(
            jsTrue(QStringLiteral("(function(){var c=document.getElementById('postpone-button').cloneNode(true);"
                                  " c.id='fresh'; c.disabled=false; document.body.appendChild(c); return true;})()")));
        QTRY_VERIFY_WITH_TIMEOUT(
            jsTrue(QStringLiteral("document.getElementById('fresh').__movolaPostponeHandlerAttached === true")), 3000);
        QVERIFY(jsTrue(QStringLiteral("document.getElementById('fresh').click(); true")));
        QTRY_COMPARE_WITH_TIMEOUT(_s->postponeRecords.size(), 4, 5000);
        QTest::qWait(300);
        QCOMPARE(postedOfType(QStringLiteral("POSPONED_KINETTO")), 4);
        QCOMPARE(
            _s->postponeRecords.first(),
            ordered_json::parse(
                "{\"type\":\"POSPONED_KINETTO\",\"payload\":{\"source\":\"button\",\"ariaLabel\":null,"
                "\"text\":\"Posponer\",\"className\":\"button secondary\"},\"meta\":{\"source\":\"button-click\"}}"));
        // The page's own postponement ran too.
        QCOMPARE(js(QStringLiteral("document.body.getAttribute('data-state')")), ordered_json("postponed"));
    }

    void pageEventsAndTheEmitFunctionReachThePostponeCallback() {
        QVERIFY(_window);
        _s->postponeRecords.clear();
        QVERIFY(jsTrue(QStringLiteral(
            "window.dispatchEvent(new CustomEvent('postponedKinetto', {detail: {minutes: 5}}));"
            " document.dispatchEvent(new CustomEvent('KINETTO_POSTPONED', {detail: 'x', bubbles: true}));"
            " window.__movolaEmitPostpone({id: 9});"
            " window.__movolaEmitPostpone(null, {source: 'page'}); true")));
        QTRY_COMPARE_WITH_TIMEOUT(_s->postponeRecords.size(), 4, 5000);
        QTest::qWait(300);
        QCOMPARE(_s->postponeRecords.size(), 4);
        QCOMPARE(_s->postponeRecords[0],
                 ordered_json::parse("{\"type\":\"POSPONED_KINETTO\",\"payload\":{\"minutes\":5},"
                                     "\"meta\":{\"source\":\"custom-event\",\"originalType\":\"postponedKinetto\"}}"));
        // A bubbling event seen on document and on window is one postponement.
        QCOMPARE(_s->postponeRecords[1]->at("meta").at("originalType"), ordered_json("KINETTO_POSTPONED"));
        QCOMPARE(_s->postponeRecords[2], ordered_json::parse("{\"type\":\"POSPONED_KINETTO\",\"payload\":{\"id\":9},"
                                                             "\"meta\":{\"source\":\"manual-call\"}}"));
        QCOMPARE(
            _s->postponeRecords[3],
            ordered_json::parse("{\"type\":\"POSPONED_KINETTO\",\"payload\":null,\"meta\":{\"source\":\"page\"}}"));
    }

    void removedLogoutButtonComesBack() {
        QVERIFY(_window);
        QVERIFY(jsTrue(QStringLiteral("document.getElementById('__movola_logout_btn').remove();"
                                      " document.getElementById('__movola_logout_btn') === null")));
        QTRY_VERIFY_WITH_TIMEOUT(jsTrue(QStringLiteral("document.getElementById('__movola_logout_btn') !== null")),
                                 3000);
    }

    void messageFormsFromThePage() {
        QVERIFY(_window);
        const int before = _s->logout.calls;
        QVERIFY(jsTrue(QStringLiteral("var p = window.chrome.webview.postMessage;"
                                      " p('logout'); p('\"LOGOUT\"'); p(JSON.stringify({type: 'Logout'}));"
                                      " p(JSON.stringify({type: 5})); p('[1]'); p(''); true")));
        QTRY_COMPARE_WITH_TIMEOUT(_s->logout.calls, before + 3, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(
            _s->console.count(QStringLiteral("ℹ️ [WebView] Tipo de mensaje no reconocido, ignorando")), 2, 5000);
        QTRY_VERIFY(_s->console.contains(QStringLiteral("ℹ️ [WebView] Mensaje vacío ignorado")));

        // The page's logout button posts the object form.
        QVERIFY(jsTrue(QStringLiteral("document.getElementById('__movola_logout_btn').click(); true")));
        QTRY_COMPARE_WITH_TIMEOUT(_s->logout.calls, before + 4, 5000);
        QCOMPARE(postedOfType(QStringLiteral("logout")), 1);
    }

    void soundSwitchFollowsTheSettingWithoutAReload() {
        QVERIFY(_window);
        const QString render = QStringLiteral(
            "(function(){var w=document.getElementById('__movola_sound_toggle_wrapper');"
            "return [w.querySelector('.__movola_sound_switch_track').style.background,"
            " w.querySelector('.__movola_sound_switch_text_on').style.opacity,"
            " w.querySelector('.__movola_sound_switch_text_off').style.opacity, window.__movolaMarker || 0];})()");
        QVERIFY(jsTrue(QStringLiteral("window.__movolaMarker = 42; true")));

        // Switched off elsewhere in the program (the tray): the page follows.
        BreakWindowSession::run([](BreakWindowSession *s) -> QCoro::Task<> {
            auto toggle = s->sound.toggle();
            co_await toggle;
            auto sync = s->manager->syncBreakSoundToggleUi();
            co_await sync;
        }(_s.get()));
        QCOMPARE(js(render), ordered_json::parse(R"json(["rgb(209, 213, 219)","0","1",42])json"));

        // Switched on from the page: stored, tray menu rebuilt, switch rendered from the setting.
        _s->shell.calls.clear();
        QVERIFY(jsTrue(QStringLiteral("document.getElementById('__movola_sound_toggle_btn').click(); true")));
        QTRY_COMPARE_WITH_TIMEOUT(_s->preferences.values.value(QStringLiteral("break_sound_enabled")), QVariant(true),
                                  5000);
        QTRY_VERIFY_WITH_TIMEOUT(_s->shell.calls.contains(QStringLiteral("trayMenu")), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(js(render), ordered_json::parse(R"json(["rgb(16, 201, 90)","1","0",42])json"), 5000);
        QCOMPARE(postedOfType(QStringLiteral("TOGGLE_BREAK_SOUND")), 1);
    }

    // A navigation inside the window brings both buttons back 900 ms after it was requested; the
    // postpone bridge is not injected again.
    void navigationReinjectsTheButtons() {
        QVERIFY(_window);
        QVERIFY(jsTrue(QStringLiteral("window.location.search += '&again=1'; true")));
        QTRY_VERIFY_WITH_TIMEOUT(_s->console.contains(QStringLiteral("🌐 [WebView] URL requested: http://127.0.0.1")),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(jsTrue(QStringLiteral("location.search.indexOf('again=1') >= 0 &&"
                                                       " !!document.getElementById('__movola_logout_btn') &&"
                                                       " !!document.getElementById('__movola_sound_toggle_wrapper')")),
                                 kPageTimeoutMs);
        QCOMPARE(js(QStringLiteral("typeof window.__movolaPostponeBridge")), ordered_json("undefined"));
        for (const QString &line : _s->console.lines()) {
            if (line.contains(QLatin1String("URL requested"))) {
                QVERIFY2(!line.contains(QLatin1String("accessToken")), qPrintable(line));
            }
        }
    }

    void closingTheWindowByHandRunsTheCallbackOnceAndWarns() {
        if (!movola::test::WindowCloser::isSupported()) {
            QSKIP("no X11 display to send the window manager's close message");
        }
        QVERIFY(_window);
        const auto pids = hostProcesses();
        QCOMPARE(pids.size(), 1);
        _s->closeCallbacks = 0;
        _s->shell.calls.clear();
        QVERIFY(movola::test::WindowCloser::requestClose(_window->nativeHandle()));
        QTRY_VERIFY_WITH_TIMEOUT(_s->manager->state().isClosed(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(_s->shell.calls.count(QStringLiteral("closeWarning")), 1, 5000);
        QCOMPARE(_s->closeCallbacks, 1);
        QVERIFY(_s->console.contains(
            QStringLiteral("🔔 [WebView] Cierre manual detectado, mostrando diálogo de advertencia...")));
        QVERIFY(!_s->manager->state().webview());
        QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pids.first()), 5000);
        QTest::qWait(500);
        QCOMPARE(_s->closeCallbacks, 1);
        _window.reset();
    }

    void forceCloseWithAndWithoutPreservedCallbacks_data() {
        QTest::addColumn<bool>("preserve");
        QTest::addColumn<QString>("line");
        QTest::newRow("callbacks dropped")
            << false << QStringLiteral("🧹 [WebView] Limpiando callbacks (no se están preservando)");
        QTest::newRow("callbacks preserved")
            << true << QStringLiteral("✅ [WebView] Preservando callbacks para reapertura inmediata");
    }
    void forceCloseWithAndWithoutPreservedCallbacks() {
        QFETCH(bool, preserve);
        QFETCH(QString, line);
        auto window = openBreakPage();
        QVERIFY(window);
        const auto pids = hostProcesses();
        _s->closeCallbacks = 0;
        _s->shell.calls.clear();
        _s->console.clear();
        BreakWindowSession::run(_s->manager->forceCloseWebView(3s, preserve));
        QVERIFY(_s->console.contains(
            QStringLiteral("✅ [WebView] Evento onClose recibido - ventana cerrada completamente")));
        QTRY_COMPARE_WITH_TIMEOUT(_s->closeCallbacks, 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(_s->console.contains(line), 5000);
        QVERIFY(!_s->shell.calls.contains(QStringLiteral("closeWarning")));
        QVERIFY(_s->manager->state().isClosed());
        // The host goes with its window (its window reports closed before its process ends).
        QTRY_VERIFY_WITH_TIMEOUT(hostProcesses().isEmpty(), 10000);
        for (const qint64 pid : pids) {
            QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pid), 10000);
        }
    }

    // The page's local storage lives in the profile folder from one window (and host process) to
    // the next, until the profile is wiped.
    void profileKeepsLocalStorageUntilWiped() {
        const QString visits = QStringLiteral("document.getElementById('visit-counter').getAttribute('data-count')");
        auto window = openBreakPage();
        QVERIFY(window);
        _window = window;
        QVERIFY(pageStarted());
        const int first = std::stoi(js(visits).get<std::string>());
        QVERIFY(first >= 1);
        BreakWindowSession::run(_s->manager->forceCloseWebView());

        _window = openBreakPage();
        QVERIFY(_window);
        QVERIFY(pageStarted());
        QCOMPARE(js(visits), ordered_json(std::to_string(first + 1)));

        const QString profile = _s->manager->webViewUserDataFolderPath();
        QVERIFY(QFileInfo(profile).isDir());
        BreakWindowSession::run(_s->manager->clearPersistentSessionData());
        QVERIFY(!QFileInfo::exists(profile));
        QVERIFY(hostProcesses().isEmpty());

        _window = openBreakPage();
        QVERIFY(_window);
        QVERIFY(pageStarted());
        QCOMPARE(js(visits), ordered_json("1"));
        BreakWindowSession::run(_s->manager->forceCloseWebView());
        _window.reset();
    }

    // Every logout closes the window while none is open, and the next login opens a new one:
    // the page's "Cerrar sesión" in that window still logs out.
    void pageLogoutWorksAfterALogoutWithoutWindow() {
        _window.reset();
        BreakWindowSession::run(_s->manager->forceCloseWebView());
        QTRY_VERIFY_WITH_TIMEOUT(hostProcesses().isEmpty(), 15000);
        // What a logout does with no window open.
        BreakWindowSession::run(_s->manager->clearPersistentSessionData());
        _s->manager->closeWebView();

        _window = openBreakPage();
        QVERIFY(_window);
        QVERIFY(pageStarted());
        const int before = _s->logout.calls;
        QTRY_VERIFY_WITH_TIMEOUT(jsTrue(QStringLiteral("!!document.getElementById('__movola_logout_btn')")), 5000);
        QVERIFY(jsTrue(QStringLiteral("document.getElementById('__movola_logout_btn').click(); true")));
        QTRY_COMPARE_WITH_TIMEOUT(_s->logout.calls, before + 1, 5000);
        QVERIFY(_s->console.contains(QStringLiteral("🔒 [WebView] Mensaje de logout recibido, ejecutando...")));
    }

    // A page of another origin in the window (a sign-in met on the way, say) is not heard: one
    // line names its origin, and its message does nothing.
    void messagesFromAnotherOriginAreRefusedWithOneLine() {
        QVERIFY(_window);
        const QUrl page(_s->breakPageUrl());
        QUrl elsewhere = page;
        elsewhere.setHost(QStringLiteral("localhost"));
        elsewhere.setQuery(QString());
        const QString origin = QStringLiteral("http://localhost:%1").arg(page.port());
        QVERIFY(jsTrue(QStringLiteral("location.href = '%1'; true").arg(elsewhere.toString())));
        QTRY_VERIFY_WITH_TIMEOUT(js(QStringLiteral("location.hostname")) == ordered_json("localhost"), kPageTimeoutMs);
        const int before = _s->logout.calls;
        QTRY_VERIFY_WITH_TIMEOUT(jsTrue(QStringLiteral("typeof window.chrome.webview.postMessage === 'function'")),
                                 5000);
        QVERIFY(jsTrue(QStringLiteral("window.chrome.webview.postMessage('logout'); true")));
        const QString line = QStringLiteral("⚠️ [WebView] Mensaje ignorado: origen no permitido (") + origin + u')';
        QTRY_VERIFY_WITH_TIMEOUT(_s->console.contains(line), 10000);
        QCOMPARE(_s->logout.calls, before);
        BreakWindowSession::run(_s->manager->forceCloseWebView());
        _window.reset();
    }

    // Nobody but the manager holds these windows, and their hosts take two seconds to end after
    // the window closed: each close still runs the close callback of the window's own request,
    // exactly once and without the close warning.
    void closeHandlersRunOnceWithTheRealHost_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("closeWebView") << QStringLiteral("close");
        QTest::newRow("force close with a 1 s wait") << QStringLiteral("force");
        QTest::newRow("window replaced by a new open") << QStringLiteral("replace");
        QTest::newRow("closed event after the force close gave up") << QStringLiteral("late");
    }
    void closeHandlersRunOnceWithTheRealHost() {
        QFETCH(QString, how);
        // Made here: it takes over the console capture from the first session, whose tests are done.
        if (!_slow) {
            const QString slowHost = writeSlowHost(_scripts);
            QVERIFY(!slowHost.isEmpty());
            _slow = std::make_unique<BreakWindowSession>(slowHost);
            QString error;
            QVERIFY2(_slow->start(&error), qPrintable(error));
        }
        BreakWindowSession &s = *_slow;
        QTRY_VERIFY_WITH_TIMEOUT(s.platform.runningHostProcessIds().isEmpty(), 15000);
        s.closedTags.clear();
        s.shell.calls.clear();
        s.console.clear();
        QString error;
        QVERIFY2(s.open(s.breakPageUrl(), &error, QStringLiteral("first")), qPrintable(error));
        QStringList expected{QStringLiteral("first")};
        if (how == QLatin1String("close")) {
            s.manager->closeWebView();
        } else if (how == QLatin1String("force")) {
            BreakWindowSession::run(s.manager->forceCloseWebView(1s));
            QVERIFY(s.console.contains(
                QStringLiteral("✅ [WebView] Evento onClose recibido - ventana cerrada completamente")));
        } else if (how == QLatin1String("replace")) {
            QVERIFY2(s.open(s.breakPageUrl(), &error, QStringLiteral("second")), qPrintable(error));
            QCOMPARE(s.closedTags, expected);
            s.manager->closeWebView();
            expected << QStringLiteral("second");
        } else {
            BreakWindowSession::run(s.manager->forceCloseWebView(0ms));
            QVERIFY(s.console.contains(QStringLiteral("⚠️ [WebView] Timeout esperando onClose: ")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(s.closedTags, expected, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s.manager->state().isClosed() && !s.manager->state().webview(), 10000);
        // Once every host has ended, no closed event is left to come.
        QTRY_VERIFY_WITH_TIMEOUT(s.platform.runningHostProcessIds().isEmpty(), 15000);
        QCOMPARE(s.closedTags, expected);
        QCOMPARE(s.console.count(QStringLiteral("ℹ️ [WebView] Cierre programático, no se muestra diálogo")),
                 static_cast<int>(expected.size()));
        QVERIFY(!s.shell.calls.contains(QStringLiteral("closeWarning")));
    }

    // A browser may write its profile until its process has ended, after its window closed: the
    // wipe waits for that, so nothing of the old profile is left.
    void profileWipeWaitsForTheHostToEnd() {
        QVERIFY(_slow);
        BreakWindowSession &s = *_slow;
        QTRY_VERIFY_WITH_TIMEOUT(s.platform.runningHostProcessIds().isEmpty(), 15000);
        const QString profile = s.manager->webViewUserDataFolderPath();
        qputenv(kLateWriteVariable, profile.toLocal8Bit());
        QString error;
        const bool opened = static_cast<bool>(s.open(s.breakPageUrl(), &error));
        qunsetenv(kLateWriteVariable);
        QVERIFY2(opened, qPrintable(error));
        QVERIFY(QFileInfo(profile).isDir());

        BreakWindowSession::run(s.manager->clearPersistentSessionData());
        QVERIFY(s.console.contains(QStringLiteral("✅ [WebView] Perfil persistente eliminado: ") + profile));
        QTRY_VERIFY_WITH_TIMEOUT(s.platform.runningHostProcessIds().isEmpty(), 15000);
        QVERIFY2(!QFileInfo::exists(profile), "the window's host wrote into the wiped profile");
    }

    // When the program goes away its end of the connection closes: the host closes its window
    // and ends.
    void hostEndsWhenTheProgramGoesAway() {
        movola::SystemClock clock;
        movola::BrowserWindowHostPlatform platform(clock, QStringLiteral(MOVOLA_BREAK_WINDOW_EXE));
        bool available = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                try {
                    available = movola::test::awaitTask(platform.isAvailable());
                    return true;
                } catch (const movola::BrowserWindowError &) {
                    return false; // still starting
                }
            },
            kPageTimeoutMs));
        QVERIFY(available);
        movola::BrowserWindowSettings settings;
        settings.title = QStringLiteral("Doravu Dezorod");
        settings.userDataFolder = _s->paths.tempDir() + QStringLiteral("/orphan-profile");
        auto window = movola::test::awaitTask(platform.createWindow(settings));
        QVERIFY(window && !window->isClosed());
        const auto pids = platform.runningHostProcessIds();
        QCOMPARE(pids.size(), 1);
        window.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pids.first()), 10000);
    }

    // A host that stays after its connection is gone (its web engine's shut-down stalled) is
    // ended by the program, whether it had a window or was prepared and never used.
    void hostThatOutlivesItsConnectionIsEnded_data() {
        QTest::addColumn<bool>("prepared");
        QTest::newRow("window dropped") << false;
        QTest::newRow("prepared host released") << true;
    }
    void hostThatOutlivesItsConnectionIsEnded() {
        QFETCH(bool, prepared);
        QTemporaryDir dir;
        qputenv("MOVOLA_FAKE_HOST_MODE", "linger");
        qputenv("MOVOLA_FAKE_HOST_REPORT", dir.filePath(QStringLiteral("report")).toUtf8());
        movola::SystemClock clock;
        movola::BrowserWindowHostPlatform::Options options;
        options.endGrace = 300ms;
        movola::BrowserWindowHostPlatform platform(clock, QStringLiteral(MOVOLA_FAKE_HOST_EXE), options);
        movola::BrowserWindowSettings settings;
        settings.userDataFolder = dir.filePath(QStringLiteral("profile"));
        if (prepared) {
            platform.prepareWindow(settings);
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                try {
                    return movola::test::awaitTask(platform.isAvailable());
                } catch (const movola::BrowserWindowError &) {
                    return false; // still starting
                }
            },
            kPageTimeoutMs));
        qunsetenv("MOVOLA_FAKE_HOST_MODE");
        qunsetenv("MOVOLA_FAKE_HOST_REPORT");
        const auto pids = platform.runningHostProcessIds();
        QCOMPARE(pids.size(), 1);
        // A host left behind by a failure here would outlive the test.
        const auto reap = qScopeGuard([pid = pids.first()] {
            if (processRunning(pid)) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        });
        if (prepared) {
            platform.releasePreparedWindow();
        } else {
            auto window = movola::test::awaitTask(platform.createWindow(settings));
            QVERIFY(window);
            window.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pids.first()), 10000);
        QVERIFY(platform.runningHostProcessIds().isEmpty());
    }

    // The program's end of the host protocol: a host that does not present the token it was
    // started with is dropped before it is asked anything; one that presents it is kept through
    // an over-long line and malformed lines, and its answers still arrive.
    void hostProtocolRefusesWrongHostsAndSurvivesBadLines_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("available");
        QTest::newRow("wrong launch token") << QStringLiteral("wrong-token") << false;
        QTest::newRow("no launch token") << QStringLiteral("no-token") << false;
        QTest::newRow("no hello at all") << QStringLiteral("silent") << false;
        QTest::newRow("over-long and malformed lines") << QStringLiteral("noisy") << true;
    }
    void hostProtocolRefusesWrongHostsAndSurvivesBadLines() {
        QFETCH(QString, mode);
        QFETCH(bool, available);
        QTemporaryDir dir;
        const QString reportPath = dir.filePath(QStringLiteral("report"));
        qputenv("MOVOLA_FAKE_HOST_MODE", mode.toUtf8());
        qputenv("MOVOLA_FAKE_HOST_REPORT", reportPath.toUtf8());
        movola::SystemClock clock;
        movola::BrowserWindowHostPlatform::Options options;
        options.helloTimeout = 500ms;
        auto platform =
            std::make_unique<movola::BrowserWindowHostPlatform>(clock, QStringLiteral(MOVOLA_FAKE_HOST_EXE), options);
        std::optional<bool> answer;
        QVERIFY(QTest::qWaitFor(
            [&] {
                try {
                    answer = movola::test::awaitTask(platform->isAvailable());
                    return true;
                } catch (const movola::BrowserWindowError &) {
                    return false; // still starting
                }
            },
            kPageTimeoutMs));
        qunsetenv("MOVOLA_FAKE_HOST_MODE");
        qunsetenv("MOVOLA_FAKE_HOST_REPORT");
        QCOMPARE(answer, std::optional<bool>(available));
        if (available) {
            platform.reset();
        }
        const auto report = [&] {
            QFile file(reportPath);
            return file.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                       : QStringList();
        };
        QTRY_VERIFY_WITH_TIMEOUT(report().contains(QStringLiteral("disconnected")), 10000);
        QCOMPARE(report().contains(QStringLiteral("request:availability")), available);
        QCOMPARE(report().filter(QStringLiteral("request:")).size(), available ? 1 : 0);
    }

    // Without a host that can start, the program takes the runtime-missing path.
    void hostThatCannotStartMeansNoRuntime_data() {
        QTest::addColumn<QString>("executable");
        QTest::newRow("missing executable") << QStringLiteral("/nonexistent/movola-break-window");
        QTest::newRow("host ends at once") << QStringLiteral("/bin/false");
    }
    void hostThatCannotStartMeansNoRuntime() {
        QFETCH(QString, executable);
        BreakWindowSession session(executable);
        QString error;
        QVERIFY(!session.open(QStringLiteral("http://127.0.0.1:9/break"), &error));
        QCOMPARE(error, QStringLiteral("Exception: WebView no disponible (runtime/canal nativo)"));
        QCOMPARE(session.shell.calls, QStringList{QStringLiteral("runtimeDialog")});
        QCOMPARE(session.manager->state().error(),
                 QStringLiteral("Error al abrir pausa: Exception: WebView no disponible (runtime/canal nativo)"));
    }
};

QTEST_MAIN(TstBreakWindow)
#include "tst_break_window.moc"

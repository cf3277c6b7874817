// The simulator's break page in a real browser engine: it loads without console errors or
// warnings, tells whether the tokens arrived (query or fragment) without showing them, counts
// visits in local storage, animates a countdown, and offers the platform's own "Posponer" button
// in the form the program's postpone bridge looks for.
#include "platform_sim_client.h"
#include "platform_sim_process.h"

#include <QApplication>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using movola::test::PlatformSimClient;
using movola::test::PlatformSimProcess;

namespace {

// Collects what the page's scripts write to the console, so that a case can end by asserting that
// `problems` is empty. The list grows over the life of the page object and is not cleared by a new
// load.
class ConsolePage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    QStringList problems;

protected:
    // Info messages are dropped; warnings and errors are kept as "source:line: message", ready to
    // be printed when a check fails.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                  const QString &source) override {
        if (level != InfoMessageLevel)
            problems.append(QStringLiteral("%1:%2: %3").arg(source).arg(line).arg(message));
    }
};

} // namespace

// The cases share one simulator and the tokens of a single login. initTestCase() gets both, and
// init() resets the simulator before each case and each data row, so a case may count requests
// from zero but relies on the tokens staying valid across resets.
class TestPlatformSimPage : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it constructs the application, which is early enough for the
    // web engine to see the variable. A value that is already set is left alone.
    static void initMain() {
#ifdef Q_OS_UNIX
        // Chromium refuses its sandbox to root; the test session sets this too.
        if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    }

private:
    PlatformSimProcess _sim;
    QString _accessToken;
    QString _idToken;

    // The break page address the way the program builds it for each token transport. The base
    // address carries "motion=reduced"; `animated` drops it.
    QUrl pageUrl(const QString &transport, bool animated = false) const {
        // Four transports are told apart: "query" and "fragment" carry the real tokens, "empty"
        // sends both parameters in the query without a value, and "none" matches no branch below
        // and so adds no token parameter.
        QUrl url(_sim.env(QStringLiteral("WEBVIEW_BASE_URL")));
        // Starts from the base address's own parameters, since setQuery() at the end replaces the
        // whole query and would otherwise lose them.
        QUrlQuery query(url);
        if (animated)
            query.removeAllQueryItems(QStringLiteral("motion"));
        query.addQueryItem(QStringLiteral("platform"), QStringLiteral("windows-kinetto-web"));
        QUrlQuery tokens;
        tokens.addQueryItem(QStringLiteral("accessToken"),
                            transport == QLatin1String("empty") ? QString() : _accessToken);
        tokens.addQueryItem(QStringLiteral("tokenId"), transport == QLatin1String("empty") ? QString() : _idToken);
        if (transport == QLatin1String("query") || transport == QLatin1String("empty")) {
            for (const auto &item : tokens.queryItems())
                query.addQueryItem(item.first, item.second);
        } else if (transport == QLatin1String("fragment")) {
            // The tokens are passed on already percent-encoded, so separators between the
            // parameters stay distinct from the same characters inside a value.
            url.setFragment(tokens.toString(QUrl::FullyEncoded), QUrl::StrictMode);
        }
        url.setQuery(query);
        return url;
    }

    // True only when the page reports a successful load within 20 seconds. The spy has to exist
    // before load() is called or the signal could be missed, and wait() comes first in the
    // condition because first() must not be called on an empty list.
    static bool load(QWebEnginePage &page, const QUrl &url) {
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(url);
        return finished.wait(20000) && finished.first().first().toBool();
    }

    // Makes the asynchronous runJavaScript() look synchronous by running the event loop until the
    // callback has stored its value. After 10 seconds without an answer it warns and returns an
    // invalid QVariant, which reads as an empty string, 0 or false, so a comparison with one of
    // those cannot tell a timeout from a real answer.
    static QVariant run(QWebEnginePage &page, const QString &script) {
        QVariant result;
        bool done = false;
        page.runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000))
            qWarning("script did not finish: %s", qPrintable(script));
        return result;
    }

private slots:
    // Logs in as the program would: a client token first, then the user login made with it. If a
    // check fails here, Qt Test does not run the cases.
    void initTestCase() {
        QVERIFY2(_sim.start(), qPrintable(_sim.errorString()));
        PlatformSimClient client(_sim);
        const auto login = client.login(client.clientToken(), QLatin1String(PlatformSimProcess::demoOrganizationId),
                                        QLatin1String(PlatformSimProcess::demoDocumentType),
                                        QLatin1String(PlatformSimProcess::demoDocumentNumber));
        QCOMPARE(login.status, 200);
        const QJsonObject body = PlatformSimClient::json(login).object();
        _accessToken = body.value(QStringLiteral("accessToken")).toString();
        _idToken = body.value(QStringLiteral("idToken")).toString();
        // Later checks depend on this: contains() with an empty string is true, so the search of
        // the page for leaked tokens would fail for the wrong reason, and the "query" row would be
        // the same as "empty tokens".
        QVERIFY(!_accessToken.isEmpty() && !_idToken.isEmpty());
    }

    void init() {
        // Clears the request log among other state; without it the request counts below would
        // include the loads of earlier rows.
        QVERIFY(_sim.reset());
    }

    // `transport` is the input to pageUrl(); the other columns are what the page must show. "empty
    // tokens" expects "query" as its data transport because pageUrl() puts the valueless
    // parameters there.
    void pageTellsWhetherTokensArrived_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("dataTransport");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("line");
        QTest::newRow("query") << QStringLiteral("query") << QStringLiteral("query") << QStringLiteral("valid")
                               << QStringLiteral("Tokens de sesión recibidos en la consulta · sesión válida.");
        QTest::newRow("fragment") << QStringLiteral("fragment") << QStringLiteral("fragment") << QStringLiteral("valid")
                                  << QStringLiteral("Tokens de sesión recibidos en el fragmento · sesión válida.");
        QTest::newRow("empty tokens") << QStringLiteral("empty") << QStringLiteral("query") << QStringLiteral("unknown")
                                      << QStringLiteral("Los tokens llegaron vacíos (en la consulta).");
        QTest::newRow("no tokens") << QStringLiteral("none") << QStringLiteral("none") << QStringLiteral("unknown")
                                   << QStringLiteral("No llegaron tokens de sesión a esta página.");
    }

    void pageTellsWhetherTokensArrived() {
        QFETCH(QString, transport);
        QFETCH(QString, dataTransport);
        QFETCH(QString, session);
        QFETCH(QString, line);
        // Declared before the page, so destroyed after it: a profile has to outlive its pages. The
        // view comes last and goes first for the same reason.
        QWebEngineProfile profile;
        ConsolePage page(&profile);
        QWebEngineView view;
        view.setPage(&page);
        view.resize(1000, 700);
        view.show();
        QVERIFY(load(page, pageUrl(transport)));

        const QString status = QStringLiteral("document.getElementById('session-status')");
        // Retried, because for real tokens the verdict depends on a request to the server that may
        // still be under way when the load ends.
        QTRY_COMPARE(run(page, status + QStringLiteral(".dataset.session")).toString(), session);
        QCOMPARE(run(page, status + QStringLiteral(".dataset.transport")).toString(), dataTransport);
        QCOMPARE(run(page, status + QStringLiteral(".textContent")).toString(), line);
        // Serialises the live document and not the HTML that was served, so a token that a script
        // had written into the page would be found too.
        const QString html = run(page, QStringLiteral("document.documentElement.outerHTML")).toString();
        QVERIFY(!html.contains(_accessToken));
        QVERIFY(!html.contains(_idToken));
        QVERIFY2(page.problems.isEmpty(), qPrintable(page.problems.join(QLatin1Char('\n'))));

        // Tokens in the fragment never reach the server.
        const QJsonArray pages = _sim.requests(QStringLiteral("/break"));
        QCOMPARE(pages.size(), 1);
        // With "empty" the parameter name still reaches the server, only without a value, so that
        // row counts as present here.
        QCOMPARE(pages[0][QStringLiteral("query")].toString().contains(QStringLiteral("accessToken")),
                 transport == QLatin1String("query") || transport == QLatin1String("empty"));
        const QJsonArray checks = _sim.requests(QStringLiteral("/break/api/session"));
        // The page asks the server about the session only when it has tokens to check: one request
        // for the two valid rows, none for empty or absent tokens.
        QCOMPARE(checks.size(), session == QLatin1String("valid") ? 1 : 0);
    }

    // Two page objects in turn share one profile, so the count can only survive in the profile's
    // storage. A profile built without a name is off the record: its storage lives in memory and
    // ends with it, which is why another profile begins at 1 again.
    void visitCounterLivesInTheProfile() {
        QWebEngineProfile profile;
        int first = 0;
        for (int visit = 0; visit < 2; ++visit) {
            ConsolePage page(&profile);
            QVERIFY(load(page, pageUrl(QStringLiteral("query"))));
            const int count =
                run(page, QStringLiteral("document.getElementById('visit-counter').dataset.count")).toString().toInt();
            // The first visit sets the baseline and the second must be exactly one higher, for
            // example 1 and then 2.
            if (visit == 0)
                first = count;
            else
                QCOMPARE(count, first + 1);
            QVERIFY(count >= 1);
            QVERIFY2(page.problems.isEmpty(), qPrintable(page.problems.join(QLatin1Char('\n'))));
        }
        // A fresh profile starts over.
        QWebEngineProfile other;
        ConsolePage page(&other);
        QVERIFY(load(page, pageUrl(QStringLiteral("query"))));
        QCOMPARE(run(page, QStringLiteral("document.getElementById('visit-counter').dataset.count")).toString(),
                 QStringLiteral("1"));
    }

    void exerciseAnimatesAndCountsDown() {
        QWebEngineProfile profile;
        ConsolePage page(&profile);
        QWebEngineView view;
        view.setPage(&page);
        view.show();
        // `true` drops "motion=reduced" from the address, without which the arm would have no
        // animation to find.
        QVERIFY(load(page, pageUrl(QStringLiteral("query"), true)));
        QCOMPARE(run(page, QStringLiteral("document.body.dataset.state")).toString(), QStringLiteral("running"));
        const QString animation = QStringLiteral("getComputedStyle(document.querySelector('.arm-left')).animationName");
        QCOMPARE(run(page, animation).toString(), QStringLiteral("circle-left"));
        QCOMPARE(run(page, QStringLiteral("document.getElementById('countdown').textContent")).toString(),
                 QStringLiteral("01:00"));
        // The prefix accepts 00:59 down to 00:50, so the check does not hang on catching one
        // particular second between two polls.
        QTRY_VERIFY_WITH_TIMEOUT(run(page, QStringLiteral("document.getElementById('countdown').textContent"))
                                     .toString()
                                     .startsWith(QLatin1String("00:5")),
                                 5000);
        QVERIFY2(page.problems.isEmpty(), qPrintable(page.problems.join(QLatin1Char('\n'))));

        // The calm page keeps its countdown and drops the motion.
        QVERIFY(load(page, pageUrl(QStringLiteral("query"))));
        // The same script as above now reads the reloaded page, where the computed animation name
        // is "none" while the exercise is still running.
        QCOMPARE(run(page, animation).toString(), QStringLiteral("none"));
        QCOMPARE(run(page, QStringLiteral("document.body.dataset.state")).toString(), QStringLiteral("running"));
    }

    void ownButtonsAsTheBridgeSeesThem_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("state");
        QTest::newRow("Posponer") << QStringLiteral("postpone-button") << QStringLiteral("postponed");
        QTest::newRow("Terminé") << QStringLiteral("done-button") << QStringLiteral("done");
    }

    // Each row loads a fresh page, since a press ends the exercise and disables the postpone
    // button.
    void ownButtonsAsTheBridgeSeesThem() {
        QFETCH(QString, button);
        QFETCH(QString, state);
        QWebEngineProfile profile;
        ConsolePage page(&profile);
        QVERIFY(load(page, pageUrl(QStringLiteral("fragment"))));

        // The program's bridge takes a BUTTON whose visible text or aria-label holds "posponer",
        // and listens in the capture phase without stopping the page's own handler.
        const QString findPostpone =
            QStringLiteral("Array.from(document.querySelectorAll('button')).filter(function (b) {"
                           "  var text = (b.innerText || b.textContent || '').trim().toLowerCase();"
                           "  var label = (b.getAttribute('aria-label') || '').toLowerCase();"
                           "  return ['posponer', 'postpone', 'pospuesta', 'postponed'].some(function (w) {"
                           "    return text.indexOf(w) >= 0 || label.indexOf(w) >= 0; });"
                           "}).map(function (b) { return b.id; })");
        // The list must hold exactly this one id: a miss would leave the bridge without a button,
        // and a second hit would make another button count as postponing.
        QCOMPARE(run(page, findPostpone).toStringList(), QStringList{QStringLiteral("postpone-button")});
        // A single arg() fills both places of %1. The listener is registered for the capture phase
        // before the click, so __captured shows that an outside listener hears the press, and the
        // state checked next shows that the page's own handler ran as well.
        run(page, QStringLiteral("window.__captured = 0; document.getElementById('%1').addEventListener('click',"
                                 " function () { window.__captured++; }, true); document.getElementById('%1').click();")
                      .arg(button));
        QCOMPARE(run(page, QStringLiteral("window.__captured")).toInt(), 1);
        QCOMPARE(run(page, QStringLiteral("document.body.dataset.state")).toString(), state);
        // Holds for both rows: finishing the exercise also rules out postponing it afterwards.
        QCOMPARE(run(page, QStringLiteral("document.getElementById('postpone-button').disabled")).toBool(), true);
        QVERIFY(!run(page, QStringLiteral("document.getElementById('outcome').hidden")).toBool());
        QVERIFY2(page.problems.isEmpty(), qPrintable(page.problems.join(QLatin1Char('\n'))));
    }

    // Only a JSON object whose "press" is a non-empty text in the form of an element id is
    // accepted; the other rows each break one of these conditions and expect 400.
    void pressesQueuedForThePageAreTakenOnce_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("an element id") << QByteArray("{\"press\":\"__movola_logout_btn\"}") << 200;
        QTest::newRow("no press") << QByteArray("{\"click\":\"done-button\"}") << 400;
        QTest::newRow("not a text") << QByteArray("{\"press\":7}") << 400;
        QTest::newRow("empty") << QByteArray("{\"press\":\"\"}") << 400;
        QTest::newRow("a selector, not an id") << QByteArray("{\"press\":\"#done-button\"}") << 400;
        QTest::newRow("script") << QByteArray("{\"press\":\"x');alert(1)//\"}") << 400;
        QTest::newRow("not JSON") << QByteArray("press=done-button") << 400;
    }

    void pressesQueuedForThePageAreTakenOnce() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QCOMPARE(_sim.post(QStringLiteral("/__control/page"), body, "application/json").status, status);
        // Looks at the queue without changing it, whereas `take` below fetches the press from the
        // address the page polls and thereby removes it.
        const auto pending = [this] {
            return QJsonDocument::fromJson(_sim.get(QStringLiteral("/__control/page")).body)[QStringLiteral("pending")];
        };
        const auto take = [this] {
            const auto reply = _sim.get(QStringLiteral("/break/api/remote"));
            return QJsonDocument::fromJson(reply.body)[QStringLiteral("press")];
        };
        // A refused body must leave nothing queued. isNull() is true for an explicit JSON null but
        // not for a missing key, so both replies have to carry their key even when there is no
        // press.
        if (status != 200) {
            QVERIFY(pending().isNull());
            QVERIFY(take().isNull());
            return;
        }
        QCOMPARE(pending().toString(), QStringLiteral("__movola_logout_btn"));
        QCOMPARE(take().toString(), QStringLiteral("__movola_logout_btn"));
        // The second take proves that the first one consumed the press, and `pending` then agrees.
        QVERIFY(take().isNull());
        QVERIFY(pending().isNull());

        // A reset forgets a press nobody took.
        QCOMPARE(_sim.post(QStringLiteral("/__control/page"), body, "application/json").status, 200);
        QVERIFY(_sim.reset());
        QVERIFY(take().isNull());
    }

    // Needs a simulator of its own, as the polling is switched on by a command line option when
    // the process starts. The base address is loaded as it is, without tokens, so the remote
    // presses do not depend on a session.
    void remotePageClicksTheQueuedElementOnce() {
        PlatformSimProcess remote({QStringLiteral("--page-remote")});
        QVERIFY2(remote.start(), qPrintable(remote.errorString()));
        const QUrl base(remote.env(QStringLiteral("WEBVIEW_BASE_URL")));
        QCOMPARE(QUrlQuery(base).queryItemValue(QStringLiteral("remote")), QStringLiteral("1"));
        QCOMPARE(QUrlQuery(base).queryItemValue(QStringLiteral("motion")), QStringLiteral("reduced"));
        // Without the switch the page never asks.
        QVERIFY(!QUrlQuery(QUrl(_sim.env(QStringLiteral("WEBVIEW_BASE_URL")))).hasQueryItem(QStringLiteral("remote")));

        QWebEngineProfile profile;
        ConsolePage page(&profile);
        QVERIFY(load(page, base));
        // An element the desktop program adds to the page, as its logout button.
        run(page, QStringLiteral("window.__clicks = 0; var b = document.createElement('button');"
                                 "b.id = '__movola_logout_btn'; b.addEventListener('click', function (e) {"
                                 "  e.preventDefault(); e.stopPropagation(); window.__clicks++; });"
                                 "document.body.appendChild(b);"));
        QCOMPARE(
            remote.post(QStringLiteral("/__control/page"), "{\"press\":\"__movola_logout_btn\"}", "application/json")
                .status,
            200);
        // The click arrives only with the page's next poll, hence the long wait. The second press
        // is queued after this one has been seen, which keeps the two effects apart.
        QTRY_COMPARE_WITH_TIMEOUT(run(page, QStringLiteral("window.__clicks")).toInt(), 1, 20000);
        QCOMPARE(remote.post(QStringLiteral("/__control/page"), "{\"press\":\"postpone-button\"}", "application/json")
                     .status,
                 200);
        // This press goes to one of the page's own buttons, so its trace is the page state and not
        // __clicks.
        QTRY_COMPARE_WITH_TIMEOUT(run(page, QStringLiteral("document.body.dataset.state")).toString(),
                                  QStringLiteral("postponed"), 20000);
        // Each press was taken once: more polls came and clicked nothing more.
        const qsizetype polls = remote.requests(QStringLiteral("/break/api/remote")).size();
        // Waits for two polls beyond the count just taken, 7 becoming at least 9, to give a press
        // that was handed out again time to show up as a second click.
        QTRY_VERIFY_WITH_TIMEOUT(remote.requests(QStringLiteral("/break/api/remote")).size() >= polls + 2, 20000);
        QCOMPARE(run(page, QStringLiteral("window.__clicks")).toInt(), 1);
        QVERIFY2(page.problems.isEmpty(), qPrintable(page.problems.join(QLatin1Char('\n'))));
    }
};

// Creates a full QApplication, which the QWebEngineView widgets need.
QTEST_MAIN(TestPlatformSimPage)
#include "tst_platform_sim_page.moc"

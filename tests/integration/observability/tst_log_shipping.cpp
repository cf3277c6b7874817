/*
 * Runs the start-up wiring of logging and crash reporting against local HTTP servers and checks
 * what reaches the log intake, the console and the handlers installed earlier. A Program stands
 * for one start of the application: start() reads the settings from a map, events then go in
 * through the logger, the client or the error hooks, and the intake records the posts. Time comes
 * in two kinds: quiet periods and timeouts run on a test clock that moves only through advance(),
 * while the network is real and is awaited with the QTRY macros. The Qt message handler is shared
 * by the whole process, so the recording one goes in before any test runs. The executable also
 * serves as its own crashing child when started with a special argument.
 */
#include "await_task.h"
#include "console_capture.h"
#include "core/backend/http_client.h"
#include "core/backend/http_logging_interceptor.h"
#include "core/observability/app_logger.h"
#include "core/observability/crash_reporter.h"
#include "core/observability/event_delivery_guard.h"
#include "core/observability/observability_startup.h"
#include "core/platform/console.h"
#include "memory_preferences_store.h"
#include "platform_sim_process.h"
#include "raw_http_server.h"
#include "test_clock.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace std::chrono_literals;
using namespace movola;
using movola::test::ConsoleCapture;
using movola::test::MemoryPreferencesStore;
using movola::test::PlatformSimProcess;
using movola::test::RawHttpServer;
using movola::test::TestClock;
using json = nlohmann::ordered_json;

namespace {

// The check for leaked secrets further down spells this value out again, so the two have to change
// together.
const QString kApiKey = QStringLiteral("secret-api-key-77");

// Parses into ordered JSON, which keeps the keys as they were sent; keysOf() needs that to check
// the layout of an event. A body that isn't JSON throws.
json batchOf(const RawHttpServer::Request &request) {
    return json::parse(request.body.toStdString());
}

QStringList messagesOf(const RawHttpServer::Request &request) {
    QStringList messages;
    for (const auto &event : batchOf(request)) {
        messages << QString::fromStdString(event["message"].get<std::string>());
    }
    return messages;
}

// Gives the keys in the order they were sent, so comparing the list checks the order as well as
// the names.
QStringList keysOf(const json &object) {
    QStringList keys;
    for (const auto &[key, value] : object.items()) {
        keys << QString::fromStdString(key);
    }
    return keys;
}

QHash<QString, QString> shippingEnv(const RawHttpServer &intake) {
    return {{"DD_API_KEY", kApiKey}, {"DD_ENV", "test"}, {"DD_INTAKE_URL", intake.url("/api/v2/logs").toString()}};
}

// The map is captured by value, because the returned function is used after this call has ended. A
// missing key gives nullopt, which is different from a key set to an empty string.
ObservabilityConfig::EnvLookup lookupOf(const QHash<QString, QString> &env) {
    return
        [env](const QString &key) { return env.contains(key) ? std::optional<QString>(env.value(key)) : std::nullopt; };
}

// Throws out of event delivery, as a broken event handler would.
class Exploding : public QObject {
public:
    // Only QEvent::User throws; other events get the normal handling, so the object can be created
    // and destroyed without trouble.
    bool event(QEvent *event) override {
        if (event->type() == QEvent::User) {
            throw std::runtime_error("kaboom in a handler");
        }
        return QObject::event(event);
    }
};

// Counts the calls and then does the real work, so a test can prove that nothing was collected at
// all, and not merely that nothing was sent.
class CountingCollector final : public CrashDiagnosticsCollector {
public:
    using CrashDiagnosticsCollector::CrashDiagnosticsCollector;
    int calls = 0;
    QCoro::Task<json> collect(QString kind, QString message, std::optional<QString> stack) override {
        ++calls;
        co_return co_await CrashDiagnosticsCollector::collect(kind, message, stack);
    }
};

// Qt messages that reached the handler installed before the program's hook.
QStringList qtMessagesSeen;
// The handler that QtTest had in place, kept so that its ignoreMessage() still sees the messages
// after the recording handler took its place.
QtMessageHandler qtTestHandler = nullptr;
// Records first and then passes the message on. The list keeps growing over the whole run, so a
// test clears it just before the message it wants to see.
void recordingQtHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    qtMessagesSeen << message;
    if (qtTestHandler) {
        qtTestHandler(type, context, message);
    }
}

// Sleeps before it throws, so the failure comes from a resumed coroutine, when the code that
// started it has long returned and can't catch it.
QCoro::Task<> failingLater(Clock &clock) {
    co_await clock.sleepFor(10ms);
    throw std::runtime_error("async boom");
}

// Everything the program builds at start-up, against a local intake.
struct Program {
    // The members are built in this order and destroyed in reverse. `startup` holds on to the
    // others and so has to stay last.
    TestClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0))};
    MemoryPreferencesStore preferences;
    ObservabilityLogContext context;
    // A fixed reading in place of the real build's version; the version and build join to
    // "1.4.0+12" in the telemetry test.
    AppVersionCache versions{[] { return AppVersionCache::Reading{"1.4.0", "12"}; }};
    AppLogger logger{clock};
    ObservabilityStartup startup{clock, preferences, logger, context, versions};

    void start(const QHash<QString, QString> &env) { movola::test::awaitTask(startup.run(lookupOf(env))); }
    // Waits in real time until no post is in flight. With shipping off there is no client, and it
    // returns at once.
    void settle() { QTRY_VERIFY(!startup.logClient() || !startup.logClient()->isSending()); }
};

} // namespace

// Most tests follow one pattern: create the server before the Program, start with its address,
// cause events, advance the clock by the 600 ms quiet period and wait for the request.
class TstLogShipping : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Has to run before any Program installs its hooks, since those pass messages on to the
    // handler they find in place.
    void initTestCase() { qtTestHandler = qInstallMessageHandler(recordingQtHandler); }

    // The quiet period counts from the last event, not the first. The 24 events are 20 ms apart,
    // so the last one comes at 460 ms. The loop ends 20 ms later, 579 ms more make 599 without a
    // post, and the final millisecond completes the 600. One more event would have sent them at
    // once, as the next test shows.
    void burstGoesOutTogetherAfterTheQuietPeriod() {
        RawHttpServer intake;
        Program p;
        p.start(shippingEnv(intake));
        DatadogLogClient *client = p.startup.logClient();
        QVERIFY(client);
        for (int i = 0; i < 24; ++i) {
            client->log(QStringLiteral("event %1").arg(i), "info");
            p.clock.advance(20ms);
        }
        p.clock.advance(579ms);
        // Real time for a post sent too early to arrive; without it the check for zero requests
        // would pass before the network had a chance.
        QTest::qWait(100);
        QCOMPARE(intake.requests().size(), 0);
        p.clock.advance(1ms);
        QTRY_COMPARE(intake.requests().size(), 1);
        const auto &request = intake.requests()[0];
        QCOMPARE(request.method, "POST");
        QCOMPARE(request.path, "/api/v2/logs");
        QCOMPARE(request.header("DD-API-KEY"), kApiKey.toUtf8());
        QCOMPARE(request.header("Content-Type"), "application/json; charset=utf-8");
        QStringList expected;
        for (int i = 0; i < 24; ++i) {
            expected << QStringLiteral("event %1").arg(i);
        }
        QCOMPARE(messagesOf(request), expected);
        p.settle();
        // No quiet-period or timeout timer may be left on the clock once the post is done.
        QCOMPARE(p.clock.activeTimerCount(), 0);
    }

    // The clock is never advanced here, so only the count of 25 can have started the post.
    void twentyFifthEventSendsAllAtOnce() {
        RawHttpServer intake;
        Program p;
        p.start(shippingEnv(intake));
        for (int i = 0; i < 25; ++i) {
            p.startup.logClient()->log(QStringLiteral("e%1").arg(i), "warn");
        }
        QTRY_COMPARE(intake.requests().size(), 1);
        QCOMPARE(batchOf(intake.requests()[0]).size(), 25u);
        QCOMPARE(p.startup.logClient()->pendingEvents().size(), 0);
    }

    // Both events leave in one post, after the user is set, yet the first still shows the login
    // attempt. Each event therefore takes its session data when it is logged and not when it is
    // sent.
    void eventsShipWithTheirLayoutAndTagsBeforeAndAfterLogin() {
        RawHttpServer intake;
        Program p;
        p.start(shippingEnv(intake));
        p.context.setLoginAttempt("1234567890", "CC", "org-5");
        p.logger.warning("login slow");
        p.context.setUser("user 42", "org-5");
        p.logger.error("after login");
        p.clock.advance(600ms);
        QTRY_COMPARE(intake.requests().size(), 1);
        const json batch = batchOf(intake.requests()[0]);
        QCOMPARE(batch.size(), 2u);
        const QString session = *p.context.sessionId();
        const json &before = batch[0];
        QCOMPARE(keysOf(before), (QStringList{"message", "service", "status", "ddsource", "ddtags", "hostname",
                                              "device.machine_name", "app.version", "app.build", "app.version_full",
                                              "app.session_id", "login", "logger.level"}));
        QCOMPARE(before["ddtags"],
                 ("env:test,service:movola,session_id:" + session + ",auth:login_attempt").toStdString());
        // The intake's status and the logger's own level name differ for a warning: "warn" against
        // "warning".
        QCOMPARE(before["status"], "warn");
        QCOMPARE(before["logger.level"], "warning");
        QCOMPARE(before["hostname"], DatadogLogClient::machineName().toStdString());
        // Only the last four digits of the document number are shipped.
        QCOMPARE(before["login"]["document_suffix"], "7890");
        QVERIFY(QString::fromStdString(before["message"]).endsWith("Z [warning] login slow"));
        const json &after = batch[1];
        // After login the "login" entry gives way to "user_id" and "usr"; the keys around them
        // keep their order.
        QCOMPARE(keysOf(after), (QStringList{"message", "service", "status", "ddsource", "ddtags", "hostname",
                                             "device.machine_name", "app.version", "app.build", "app.version_full",
                                             "app.session_id", "user_id", "usr", "logger.level"}));
        QCOMPARE(after["ddtags"],
                 ("env:test,service:movola,session_id:" + session + ",auth:authenticated").toStdString());
        // The host name changes from the machine to the user, with the space in "user 42" turned
        // into a dash.
        QCOMPARE(after["hostname"], "movola-user-42");
        QCOMPARE(after["usr"], (json{{"id", "user 42"}, {"organization_id", "org-5"}}));
    }

    // The status of the dropped-connection row is not used, since no answer is ever sent.
    void failedPostLosesItsBatchAndTheNextStillGoesOut_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::newRow("403 rejected key") << int(RawHttpServer::Mode::Answer) << 403;
        QTest::newRow("500 server error") << int(RawHttpServer::Mode::Answer) << 500;
        QTest::newRow("dropped connection") << int(RawHttpServer::Mode::Drop) << 0;
    }
    void failedPostLosesItsBatchAndTheNextStillGoesOut() {
        QFETCH(int, mode);
        QFETCH(int, status);
        RawHttpServer intake;
        intake.defaultReply.mode = static_cast<RawHttpServer::Mode>(mode);
        intake.defaultReply.status = status;
        intake.defaultReply.body = R"({"errors":["Forbidden"]})";
        Program p;
        p.start(shippingEnv(intake));
        p.startup.logClient()->log("first a", "info");
        p.startup.logClient()->log("first b", "info");
        p.clock.advance(600ms);
        QTRY_VERIFY(!intake.requests().isEmpty());
        // The failed post has to be over before the next event is logged; otherwise that event
        // would wait behind it and miss its quiet period.
        p.settle();
        // Qt sends a request once more by itself when the connection closes before any answer.
        const qsizetype attempts = intake.requests().size();
        QCOMPARE(attempts, mode == int(RawHttpServer::Mode::Drop) ? 2 : 1);
        // An attempt that Qt repeats carries the same two events, not a part of them.
        for (const auto &attempt : intake.requests()) {
            QCOMPARE(messagesOf(attempt), (QStringList{"first a", "first b"}));
        }
        intake.defaultReply = {RawHttpServer::Mode::Answer, 202};
        p.startup.logClient()->log("second", "info");
        p.clock.advance(600ms);
        // Exactly one more request, holding only the new event: a failed batch is not put back
        // into the queue.
        QTRY_COMPARE(intake.requests().size(), attempts + 1);
        QCOMPARE(messagesOf(intake.requests().last()), QStringList{"second"});
        // Each batch has a connection of its own.
        QCOMPARE(intake.connectionCount(), attempts + 1);
    }

    // Only one post is in flight at a time. The quiet period of "waiting" runs out while "stuck"
    // hangs, and it stays in the queue. Once the hung post times out, a further quiet period sends
    // it without any new event being logged.
    void eventsQueuedDuringAHungPostFollowOnTheirOwn() {
        RawHttpServer intake;
        // Only the first request hangs; the later ones get the default reply.
        intake.queueReply({RawHttpServer::Mode::Hang});
        Program p;
        p.start(shippingEnv(intake));
        DatadogLogClient *client = p.startup.logClient();
        client->log("stuck", "info");
        p.clock.advance(600ms);
        QTRY_COMPARE(intake.requests().size(), 1);
        QVERIFY(client->isSending());
        client->log("waiting", "info");
        p.clock.advance(600ms);
        QCOMPARE(client->pendingEvents().size(), 1);
        p.clock.advance(30s); // the hung post is given up
        QTRY_VERIFY(!client->isSending());
        p.clock.advance(600ms);
        QTRY_COMPARE(intake.requests().size(), 2);
        QCOMPARE(messagesOf(intake.requests()[1]), QStringList{"waiting"});
    }

    // A backlog (events that piled up behind a slow post) goes out in posts that the intake
    // accepts, each within its count and size limits, in order and without loss.
    void backlogGoesOutInPostsTheIntakeAccepts_data() {
        QTest::addColumn<int>("events");
        QTest::addColumn<int>("padding");
        // 1500 short events are over the limit of 1000 per post but far below the size limit, so
        // the count must split them.
        QTest::newRow("more events than one post holds") << 1500 << 0;
        // 900 events stay under the count limit, but with 7000 bytes of filler each they come to
        // more than 6.3 million bytes, over the limit of 5 million, so the size must split them.
        QTest::newRow("more bytes than one post holds") << 900 << 7000;
    }
    void backlogGoesOutInPostsTheIntakeAccepts() {
        QFETCH(int, events);
        QFETCH(int, padding);
        PlatformSimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        Program p;
        p.start(
            {{"DD_API_KEY", sim.env("DD_API_KEY")}, {"DD_ENV", "test"}, {"DD_INTAKE_URL", sim.env("DD_INTAKE_URL")}});
        DatadogLogClient *client = p.startup.logClient();
        QVERIFY(client);
        const QString filler(padding, QLatin1Char('x'));
        // The 25th event starts a post; every later one waits behind it.
        for (int i = 0; i < events; ++i) {
            // The loop never returns to the event loop, so no answer can arrive in between and the
            // queue really builds up behind the first post.
            client->log(QStringLiteral("backlog %1 ").arg(i) + filler, "info");
        }
        QVERIFY(client->isSending());
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // What is left under a burst waits for the quiet period; a post in flight is never
                // timed out by the test's own clock.
                if (!client->isSending()) {
                    // Advancing only while nothing is being sent matters: repeated steps of 600 ms
                    // would soon reach the 30 s timeout of a post that is merely slow in real
                    // time, and its batch would be lost.
                    p.clock.advance(600ms);
                }
                return !client->isSending() && client->pendingEvents().isEmpty();
            }(),
            120000);

        for (const auto &post : sim.requests("/api/v2/logs")) {
            QCOMPARE(post.toObject().value("status").toInt(), 202);
        }
        const QJsonArray batches = sim.logBatches();
        // The first post takes 25 events. The remaining 1475 are over the count limit, and the
        // remaining 875 large ones over the size limit, so either row needs at least two more.
        QVERIFY(batches.size() >= 3);
        // Runs on across all batches, so a lost, repeated or reordered event breaks the very next
        // comparison.
        int next = 0;
        for (const auto &batch : batches) {
            const QJsonArray posted = batch.toArray();
            QVERIFY(posted.size() <= 1000);
            QVERIFY(QJsonDocument(posted).toJson(QJsonDocument::Compact).size() <= 5'000'000);
            for (const auto &event : posted) {
                QCOMPARE(event.toObject().value("message").toString(),
                         QStringLiteral("backlog %1 ").arg(next++) + filler);
            }
        }
        QCOMPARE(next, events);
    }

    // Sends three failures down three paths: an exception in event delivery, one escaping a
    // detached coroutine, and a critical Qt message. Each must be queued as a crash event before
    // the earlier handler runs, and all three leave in one post.
    void crashReportsReachTheIntakeWithDiagnostics() {
        // Put the original handler back after the program's one, which chains to the test's.
        const auto restore =
            qScopeGuard([original = FrameworkErrorHook::handler()] { FrameworkErrorHook::setHandler(original); });
        RawHttpServer intake;
        ConsoleCapture console;
        Program p;
        p.start(shippingEnv(intake));
        p.context.setLoginAttempt("55443322", "CE", "org-8");
        // The handler in place before start-up; it notes how many crash events were queued when it ran.
        QStringList earlier;
        FrameworkErrorHook::setHandler([&earlier, &p](const FrameworkErrorDetails &d) {
            earlier << d.exception + " @" + QString::number(p.startup.logClient()->pendingEvents().size());
        });
        // Comes after the earlier handler was set, because the hooks remember what they find and
        // call it after their own report.
        p.startup.installErrorHooks();

        Exploding exploding;
        QEvent event(QEvent::User);
        // The exception must not leave sendEvent(); the event just counts as not handled.
        QVERIFY(!QCoreApplication::sendEvent(&exploding, &event));
        spawnDetached(failingLater(p.clock));
        // Wakes the sleeping coroutine, which throws. This is the second crash event, which is why
        // the handler sees 3 queued at the critical message and not 2.
        p.clock.advance(10ms);
        qtMessagesSeen.clear();
        // Also a check: the test fails if this message never reaches QtTest's own handler at the
        // end of the chain.
        QTest::ignoreMessage(QtCriticalMsg, "critical thing");
        qCritical("critical thing");

        // The handlers that were there before still ran, after the report.
        QCOMPARE(earlier, (QStringList{"kaboom in a handler @1", "critical thing @3"}));
        QCOMPARE(qtMessagesSeen, QStringList{"critical thing"});
        QVERIFY(console.contains("⛔ [Platform] Error no controlado: async boom"));

        p.clock.advance(600ms);
        QTRY_COMPARE(intake.requests().size(), 1);
        const json batch = batchOf(intake.requests()[0]);
        QCOMPARE(messagesOf(intake.requests()[0]),
                 (QStringList{"crash[quillon_framework]: kaboom in a handler", "crash[platform]: async boom",
                              "crash[quillon_framework]: critical thing"}));
        for (const auto &crash : batch) {
            QCOMPARE(crash["status"], "error");
            QVERIFY(QString::fromStdString(crash["ddtags"]).endsWith(",auth:login_attempt,crash_report:true"));
            QCOMPARE(keysOf(crash).last(), "crash_diagnostics");
            const json &d = crash["crash_diagnostics"];
            QCOMPARE(keysOf(d), (QStringList{"captured_at_utc", "app", "runtime", "os", "device", "session", "error"}));
            QCOMPARE(d["session"]["session_id"], p.context.sessionId()->toStdString());
            QCOMPARE(d["session"]["login_attempt"]["document_suffix"], "3322");
            // Only a login attempt was recorded, so the session must not claim a user.
            QVERIFY(!d["session"].contains("user_id"));
        }
        QCOMPARE(batch[0]["crash_diagnostics"]["error"]["kind"], "quillon_framework");
        // Compared as a whole, so a failure without a stack must leave the stack key out and not
        // send it empty.
        QCOMPARE(batch[1]["crash_diagnostics"]["error"], (json{{"kind", "platform"}, {"message", "async boom"}}));
        // The full document number must be nowhere in the post, diagnostics included.
        QVERIFY(intake.requests()[0].body.indexOf("55443322") < 0);
    }

    // The program's detached tasks start through spawnDetached: a failure escaping one, after real
    // network waits, reaches the installed platform hook and leaves as a crash report, with no
    // address query in it.
    void failureOfADetachedTaskBecomesACrashReport() {
        RawHttpServer intake;
        RawHttpServer backend;
        // This answer makes get() fail with the HttpFailure expected below.
        backend.defaultReply.status = 407;
        ConsoleCapture console;
        Program p;
        p.start(shippingEnv(intake));
        p.startup.installErrorHooks();
        // The HTTP client waits for a real server, so it gets the real clock; the clock of the
        // Program stands still unless advanced.
        SystemClock realTime;
        HttpClient http(realTime);
        bool started = false;
        // The lambda captures nothing and takes all it needs as parameters. Captures live in the
        // closure, a temporary that is gone once this statement ends, while the coroutine goes on
        // after its first wait; parameters are kept in the coroutine itself.
        spawnDetached([](HttpClient &client, QUrl target, bool &began) -> QCoro::Task<> {
            began = true;
            co_await client.get(target);
        }(http, backend.url("/orgs?documentNumber=1234567890"), started));
        // The task runs at once up to its first wait, within the call to spawnDetached().
        QVERIFY(started);
        QTRY_VERIFY(console.contains("⛔ [Platform] Error no controlado: HttpFailure ["));
        // The crash event must be in the queue before the clock moves, or the 600 ms would pass
        // with nothing to send.
        QTRY_COMPARE(p.startup.logClient()->pendingEvents().size(), 1);
        p.clock.advance(600ms);
        QTRY_COMPARE(intake.requests().size(), 1);
        const json crash = batchOf(intake.requests()[0])[0];
        QVERIFY2(QString::fromStdString(crash["message"]).startsWith("crash[platform]: HttpFailure ["),
                 crash.dump().c_str());
        QCOMPARE(crash["crash_diagnostics"]["error"]["kind"], "platform");
        QVERIFY(intake.requests()[0].body.indexOf("1234567890") < 0);
        QVERIFY(!console.contains("1234567890"));
    }

    // First the reporter alone: without a client it must return before collecting diagnostics.
    // Then a whole start with a key but with shipping switched off: no client exists, yet the
    // hooks go in, print their console lines and pass messages on.
    void disabledShippingCollectsNothingAndPreviousHandlersStillRun() {
        TestClock clock;
        ObservabilityLogContext context;
        CountingCollector collector(clock, context);
        CrashReporter reporter(collector, nullptr);
        reporter.reportFrameworkErrorToDatadog(FrameworkErrorDetails{"x", std::nullopt, "event delivery", {}, false});
        reporter.reportPlatformErrorToDatadog("y", "");
        QCOMPARE(collector.calls, 0);

        ConsoleCapture console;
        Program p;
        // The capital letter is intended: the value counts as off in this spelling too.
        p.start({{"DD_API_KEY", kApiKey}, {"DD_ENABLED", "False"}});
        QVERIFY(!p.startup.logClient());
        p.startup.installErrorHooks();
        Exploding exploding;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&exploding, &event);
        QVERIFY(console.contains("⛔ [Framework] Error capturado (event delivery): kaboom in a handler"));
        qtMessagesSeen.clear();
        QTest::ignoreMessage(QtCriticalMsg, "still printed");
        qCritical("still printed");
        QCOMPARE(qtMessagesSeen, QStringList{"still printed"});
        PlatformErrorHook::dispatch("unhandled", "");
        QVERIFY(console.contains("⛔ [Platform] Error no controlado: unhandled"));
    }

    // Ending through std::terminate would take the test down with it, so the same executable runs
    // again as a child and main() sends it to terminatingChild(). Both lines must appear: the one
    // printed by the handler and the standard one that follows because the handler returns false.
    void unexpectedTerminationIsHandedToThePlatformHookFirst() {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--terminate-child"});
        QVERIFY(child.waitForFinished(20000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(out.contains("reported: fatal escape"), qPrintable(out));
        QVERIFY2(out.contains("⛔ [Platform] Error no controlado: fatal escape"), qPrintable(out));
    }

    // Each call of `run` is one start of the program, with the stored preferences carried from one
    // to the next. The intake is shared, so `expectedPosts` is the total so far: it stays at 1
    // after the first run because no later one may send anything.
    void versionTelemetryLogsOnceAfterAVersionChange() {
        RawHttpServer intake;
        ConsoleCapture console;
        MemoryPreferencesStore preferences;
        preferences.setString("telemetry_last_app_version_full", "1.3.9+10");
        const auto run = [&](const QHash<QString, QString> &env, int expectedPosts) {
            Program p;
            p.preferences.values = preferences.values;
            p.start(env);
            p.clock.advance(600ms);
            QTRY_COMPARE(intake.requests().size(), expectedPosts);
            // A short real wait and a second look, so an extra post that arrives late is noticed
            // too.
            QTest::qWait(50);
            QCOMPARE(intake.requests().size(), expectedPosts);
            // Hands what this start stored to the next one, as the disk would.
            preferences.values = p.preferences.values;
        };
        run(shippingEnv(intake), 1);
        QCOMPARE(messagesOf(intake.requests()[0]),
                 QStringList{"app_updated running_version=1.4.0+12 previous_run=1.3.9+10"});
        QCOMPARE(batchOf(intake.requests()[0])[0]["status"], "info");
        QCOMPARE(console.count("[App] Versión cambió: 1.3.9+10 -> 1.4.0+12"), 1);
        QCOMPARE(preferences.getString("telemetry_last_app_version_full"), std::optional<QString>("1.4.0+12"));

        run(shippingEnv(intake), 1); // same version again: nothing
        QCOMPARE(console.count("Versión cambió"), 1);

        preferences.values.clear(); // first start: only stores
        run(shippingEnv(intake), 1);
        QCOMPARE(console.count("Versión cambió"), 1);
        QCOMPARE(preferences.getString("telemetry_last_app_version_full"), std::optional<QString>("1.4.0+12"));

        preferences.setString("telemetry_last_app_version_full", "1.3.9+10"); // shipping off: recorded, not sent
        // An empty environment has no key, so shipping is off. The change is still printed and the
        // new version stored, but the total of posts stays at 1.
        run({}, 1);
        QCOMPARE(console.count("Versión cambió"), 2);
        QCOMPARE(preferences.getString("telemetry_last_app_version_full"), std::optional<QString>("1.4.0+12"));
    }

    // Puts a document number and a token where they could leak, in the query, the login data and
    // the server's answer, and then searches both outputs for them.
    void noSecretReachesAShippedEventOrTheConsole() {
        RawHttpServer intake;
        RawHttpServer backend;
        backend.defaultReply.body = R"({"access_token":"tok-secret-1"})";
        ConsoleCapture console;
        Program p;
        p.start(shippingEnv(intake));
        SystemClock realTime;
        HttpClient http(realTime);
        http.setInterceptor(
            std::make_shared<HttpLoggingInterceptor>(p.logger, realTime, p.startup.config().httpVerbose));
        p.context.setLoginAttempt("1234567890", "CC", "org-1");
        movola::test::awaitTask(http.get(backend.url("/orgs?documentNumber=1234567890&access_token=tok-secret-1")));
        p.logger.info("✅ [InitialTokenService] Token inicial obtenido exitosamente");
        p.clock.advance(600ms);
        QTRY_COMPARE(intake.requests().size(), 1);
        const QByteArray shipped = intake.requests()[0].body;
        // Two lines were logged but one event arrived, the HTTP one: the line about the token is
        // held back from shipping.
        QCOMPARE(batchOf(intake.requests()[0]).size(), 1u);
        // The logged address has lost its query and its port.
        QVERIFY(shipped.contains("http_request method=GET uri=http://127.0.0.1/orgs status=200"));
        QVERIFY(shipped.contains("\"document_suffix\":\"7890\""));
        const QString printed = console.lines().join('\n');
        // Makes sure that the console did receive the request line; otherwise the searches below
        // would pass on empty output.
        QVERIFY(printed.contains("http_request method=GET"));
        for (const char *secret : {"1234567890", "tok-secret-1", "secret-api-key-77"}) {
            QVERIFY2(!shipped.contains(secret), secret);
            QVERIFY2(!printed.contains(QLatin1String(secret)), secret);
        }
        // The API key does travel, but only in the request header and never in the body.
        QCOMPARE(intake.requests()[0].header("DD-API-KEY"), kApiKey.toUtf8());
    }
};

namespace {

// An exception reaching a noexcept boundary ends the program through std::terminate.
void escape(const std::function<void()> &work) noexcept {
    work();
}

// The child of unexpectedTerminationIsHandedToThePlatformHookFirst: ends through std::terminate.
int terminatingChild() {
    // Returning false tells the hook that the error was not dealt with, so the standard console
    // line is printed as well.
    PlatformErrorHook::setHandler([](const QString &error, const QString &) {
        Console::line("reported: " + error);
        return false;
    });
    PlatformErrorHook::installTerminateHandler();
    // The handlers must be in place by now. The exception is still active when the terminate
    // handler runs, which is how its text gets into the output.
    escape([] { throw std::runtime_error("fatal escape"); });
    // Not reached when termination works; if it were, the parent would see a normal exit and fail.
    return 0;
}

} // namespace

// Written by hand because the tests need the guarded application object, which keeps exceptions
// from leaving event delivery, and because the child mode has to branch off first.
int main(int argc, char *argv[]) {
    EventDeliveryGuard<QCoreApplication> app(argc, argv);
    // Checked before qExec(), since QtTest would refuse an option it doesn't know.
    if (app.arguments().contains("--terminate-child")) {
        return terminatingChild();
    }
    TstLogShipping test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_log_shipping.moc"

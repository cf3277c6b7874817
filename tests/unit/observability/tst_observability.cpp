/*
 * Follows a log event from the settings to the JSON queued for Datadog, and checks the crash
 * report built beside it. DatadogLogOutput turns a LogEvent into a call on DatadogLogClient, which
 * adds fields from the configuration, the log context and the version cache and appends the event
 * to a pending queue that the tests read. The context carries the session id and the login state,
 * so the same call gives different fields before, during and after login. It has to be
 * initialised, and the version cache warmed up, before the events whose session and version are
 * checked.
 */
#include "await_task.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/crash_diagnostics_collector.h"
#include "core/observability/datadog_log_client.h"
#include "core/observability/datadog_log_output.h"
#include "core/observability/movola_release_filter.h"
#include "core/observability/observability_config.h"
#include "core/observability/observability_log_context.h"
#include "memory_preferences_store.h"
#include "test_clock.h"

#include <QtTest>

using namespace movola;
using movola::test::MemoryPreferencesStore;
using movola::test::TestClock;
using json = nlohmann::ordered_json;

// Lets addColumn and QFETCH carry a LogLevel through Qt's meta-type system. The macro has to stand
// outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(movola::LogLevel)

namespace {

using Env = QHash<QString, QString>;

// The keys come out in insertion order because json is ordered_json here; the default
// nlohmann::json would sort them and hide a change of layout.
QStringList keysOf(const json &object) {
    QStringList keys;
    for (const auto &[key, value] : object.items()) {
        keys << QString::fromStdString(key);
    }
    return keys;
}

// DD_ENABLED is not set: a non-blank key is enough to enable the client. The service name falls
// back to movola, which is why the expected tags read env:test,service:movola.
ObservabilityConfig enabledConfig() {
    return ObservabilityConfig::fromEnv(Env{{"DD_API_KEY", "key-123"}, {"DD_ENV", "test"}});
}

// A client whose queue is inspected directly: with virtual time standing still nothing is posted.
struct ClientFixture {
    // Members are built in the order of declaration, and the client is given the three others, so
    // it has to stay last. It is also destroyed first, while they still exist.
    TestClock clock{QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)};
    ObservabilityLogContext context;
    // The blanks around the version are deliberate: the events must show 1.4.0+12.
    AppVersionCache versions{[] { return AppVersionCache::Reading{" 1.4.0 ", "12"}; }};
    DatadogLogClient client{enabledConfig(), context, versions, clock};

    // A known session id is stored first, so that the expected tags can be written out literally.
    // Both tasks are awaited to the end, the first because the preferences are local to this
    // constructor. The client already exists at this point and still sees the results, since it
    // refers to the context and the cache instead of copying them.
    ClientFixture() {
        MemoryPreferencesStore preferences;
        preferences.setString("observability_session_id", "0f8e2c4a-1b2c-4d3e-8f90-112233445566");
        movola::test::awaitTask(context.ensureInitialized(preferences));
        movola::test::awaitTask(versions.warmUp());
    }
    // Needs at least one queued event, as last() must not be called on an empty list. The event is
    // returned as a copy and is not affected by later log calls.
    json last() const { return client.pendingEvents().last(); }
};

} // namespace

// The class has no data members and no init(): each test builds the clock, context and client it
// needs, so no queue or login state passes from one test to another.
class TstObservability : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Trace and debug are dropped even when the message starts with a known word. Info passes on
    // its first word, with nothing before it, not even a blank. Warning and above pass whatever
    // the text is.
    void releaseFilter_data() {
        QTest::addColumn<LogLevel>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("passes");
        QTest::newRow("trace") << LogLevel::trace << "http_request x" << false;
        QTest::newRow("debug http_response") << LogLevel::debug << "http_response body_len=2 body={}" << false;
        QTest::newRow("plain info") << LogLevel::info << "✅ [InitialTokenService] Token inicial obtenido exitosamente"
                                    << false;
        QTest::newRow("info http_request") << LogLevel::info << "http_request method=GET" << true;
        QTest::newRow("info break_triggered") << LogLevel::info << "break_triggered id=4" << true;
        QTest::newRow("info prefix not at start") << LogLevel::info << " http_request" << false;
        QTest::newRow("warning") << LogLevel::warning << "anything" << true;
        QTest::newRow("error") << LogLevel::error << "anything" << true;
        QTest::newRow("fatal") << LogLevel::fatal << "" << true;
    }
    void releaseFilter() {
        QFETCH(LogLevel, level);
        QFETCH(QString, message);
        QFETCH(bool, passes);
        QCOMPARE(MovolaReleaseFilter::shouldLog(LogEvent{level, message, QDateTime::currentDateTime()}), passes);
    }

    // The service status and the level name differ in two rows: warning is sent as warn, and fatal
    // as error. The original name survives in the message and in logger.level, so a fatal event
    // can still be told from an error.
    void logServiceOutput_data() {
        QTest::addColumn<LogLevel>("level");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("levelName");
        QTest::newRow("info") << LogLevel::info << "info"
                              << "info";
        QTest::newRow("warning") << LogLevel::warning << "warn"
                                 << "warning";
        QTest::newRow("error") << LogLevel::error << "error"
                               << "error";
        QTest::newRow("fatal") << LogLevel::fatal << "error"
                               << "fatal";
    }
    void logServiceOutput() {
        QFETCH(LogLevel, level);
        QFETCH(QString, status);
        QFETCH(QString, levelName);
        ClientFixture f;
        DatadogLogOutput output(f.client, f.client.config());
        // The local time is five hours behind UTC, so 09:05:07.042 must appear as 14:05:07.042Z in
        // the message.
        const QDateTime time(QDate(2026, 3, 2), QTime(9, 5, 7, 42), Qt::OffsetFromUTC, -5 * 3600);
        // The terminal colour sequences around http_request have to be removed before the text is
        // sent.
        output.output(LogEvent{level, "\x1B[1;31mhttp_request\x1B[0m done", time});
        QCOMPARE(f.client.pendingEvents().size(), 1);
        const json event = f.last();
        QCOMPARE(event["status"], status.toStdString());
        QCOMPARE(event["message"], ("2026-03-02T14:05:07.042Z [" + levelName + "] http_request done").toStdString());
        QCOMPARE(event["logger.level"], levelName.toStdString());
    }

    void debugEventsReachTheServiceOnlyWithIncludeDebugLogs() {
        ClientFixture f;
        DatadogLogOutput plain(f.client, f.client.config());
        plain.output(LogEvent{LogLevel::debug, "x", f.clock.now()});
        QCOMPARE(f.client.pendingEvents().size(), 0);
        // The flag is changed in the copy handed to the second output; the client keeps its own
        // configuration. The decision to drop debug events is therefore made in the output. Trace
        // has no status of its own and is sent as debug.
        ObservabilityConfig withDebug = f.client.config();
        withDebug.includeDebugLogs = true;
        DatadogLogOutput debugging(f.client, withDebug);
        debugging.output(LogEvent{LogLevel::trace, "x", f.clock.now()});
        QCOMPARE(f.last()["status"], "debug");
    }

    void configFromEnv_data() {
        QTest::addColumn<Env>("env");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("environment");
        QTest::newRow("nothing set") << Env{} << false << "datadoghq.com"
                                     << "movola"
                                     << "development";
        // The key is trimmed before use, and with DD_ENABLED unset the feature is on.
        QTest::newRow("key only") << Env{{"DD_API_KEY", " k "}} << true << "datadoghq.com"
                                  << "movola"
                                  << "development";
        // A key made of blanks counts as no key, and DD_ENABLED cannot override that.
        QTest::newRow("empty key with enabled true")
            << Env{{"DD_API_KEY", "  "}, {"DD_ENABLED", "true"}} << false << "datadoghq.com"
            << "movola"
            << "development";
        QTest::newRow("FALSE disables") << Env{{"DD_API_KEY", "k"}, {"DD_ENABLED", "FALSE"}} << false << "datadoghq.com"
                                        << "movola"
                                        << "development";
        // DD_ENABLED is compared without regard to case but not trimmed: FALSE switches the client
        // off, while a leading blank makes the text something other than false and leaves it on.
        QTest::newRow("' false' does not")
            << Env{{"DD_API_KEY", "k"}, {"DD_ENABLED", " false"}} << true << "datadoghq.com"
            << "movola"
            << "development";
        QTest::newRow("blank site and service")
            << Env{{"DD_API_KEY", "k"}, {"DD_SITE", "   "}, {"DD_SERVICE", ""}} << true << "datadoghq.com"
            << "movola"
            << "development";
        QTest::newRow("site and service trimmed")
            << Env{{"DD_SITE", " us5.datadoghq.com "}, {"DD_SERVICE", " svc "}} << false << "us5.datadoghq.com"
            << "svc"
            << "development";
        QTest::newRow("DD_ENV trimmed first")
            << Env{{"DD_ENV", " prod "}, {"ENVIRONMENT", "x"}, {"ENV", "y"}} << false << "datadoghq.com"
            << "movola"
            << "prod";
        // The sources are tried in the order DD_ENV, ENVIRONMENT, ENV, with different rules. A
        // blank DD_ENV is passed over, but ENVIRONMENT is taken as soon as it is set, even if
        // empty, so ENV is not consulted.
        QTest::newRow("blank DD_ENV, empty ENVIRONMENT wins")
            << Env{{"DD_ENV", " "}, {"ENVIRONMENT", ""}, {"ENV", "y"}} << false << "datadoghq.com"
            << "movola"
            << "";
        // Only DD_ENV is trimmed; a value from ENV keeps its blanks.
        QTest::newRow("ENV untrimmed") << Env{{"ENV", " qa "}} << false << "datadoghq.com"
                                       << "movola"
                                       << " qa ";
    }
    void configFromEnv() {
        QFETCH(Env, env);
        QFETCH(bool, enabled);
        QFETCH(QString, site);
        QFETCH(QString, service);
        QFETCH(QString, environment);
        const auto config = ObservabilityConfig::fromEnv(env);
        QCOMPARE(config.enabled, enabled);
        QCOMPARE(config.site, site);
        QCOMPARE(config.service, service);
        QCOMPARE(config.env, environment);
        // The expected key is computed from the row itself, so no extra column is needed; a
        // missing variable gives an empty string on both sides.
        QCOMPARE(config.apiKey, env.value("DD_API_KEY").trimmed());
    }

    void configFlagsAndIntakeAddress() {
        // TRUE turns a flag on whatever its case, but yes does not. The site is trimmed and
        // becomes part of the host name, which comes out in lower case.
        auto config = ObservabilityConfig::fromEnv(
            Env{{"DD_LOG_HTTP_VERBOSE", "TRUE"}, {"DD_INCLUDE_DEBUG_LOGS", "yes"}, {"DD_SITE", " EU.Example.COM "}});
        QVERIFY(config.httpVerbose);
        QVERIFY(!config.includeDebugLogs);
        QCOMPARE(config.intakeUri(), QUrl("https://http-intake.logs.eu.example.com/api/v2/logs"));

        const QStringList accepted{"http://127.0.0.1:9000/api/v2/logs", "http://localhost:1/x",
                                   "https://intake.example.org/v2"};
        for (const QString &url : accepted) {
            // The blanks added around the address must be trimmed before it is parsed and checked.
            QCOMPARE(ObservabilityConfig::fromEnv(Env{{"DD_INTAKE_URL", " " + url + " "}}).intakeUri(), QUrl(url));
        }
        // The key would travel in the clear: plain http only to this machine.
        const QStringList refused{"http://intake.example.org/v2", "ftp://127.0.0.1/x", "not a url"};
        // A refused address raises no error: intakeUri falls back to the one built from the site,
        // here the default site. The ftp address shows that pointing to this machine is not
        // enough; the scheme counts too.
        for (const QString &url : refused) {
            QCOMPARE(ObservabilityConfig::fromEnv(Env{{"DD_INTAKE_URL", url}}).intakeUri(),
                     QUrl("https://http-intake.logs.datadoghq.com/api/v2/logs"));
        }
    }

    void sessionIdIsAPersistedVersion4Uuid() {
        MemoryPreferencesStore preferences;
        ObservabilityLogContext first;
        movola::test::awaitTask(first.ensureInitialized(preferences));
        // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the
        // variant bits of a random UUID.
        static const QRegularExpression uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        QVERIFY(first.sessionId());
        QVERIFY2(uuid4.match(*first.sessionId()).hasMatch(), qPrintable(*first.sessionId()));
        QCOMPARE(preferences.getString("observability_session_id"), first.sessionId());

        // A new context over the same preferences plays the part of the next start of the program
        // and must take up the stored id instead of making another.
        ObservabilityLogContext secondRun;
        movola::test::awaitTask(secondRun.ensureInitialized(preferences));
        QCOMPARE(secondRun.sessionId(), first.sessionId());

        // A set drops duplicates, so a size of 200 means that no two generated ids were equal.
        QSet<QString> ids;
        for (int i = 0; i < 200; ++i) {
            const QString id = ObservabilityLogContext::generateSessionId();
            QVERIFY(uuid4.match(id).hasMatch());
            ids.insert(id);
        }
        QCOMPARE(ids.size(), 200);

        // A stored but empty id is treated like a missing one and replaced by a fresh id.
        preferences.values.insert("observability_session_id", QString());
        ObservabilityLogContext afterEmpty;
        movola::test::awaitTask(afterEmpty.ensureInitialized(preferences));
        QVERIFY(afterEmpty.sessionId() && afterEmpty.sessionId() != first.sessionId());

        // A failing store is not hidden behind a temporary id: its PlatformError reaches whoever
        // awaits the task.
        preferences.failing = true;
        ObservabilityLogContext broken;
        QVERIFY_THROWS_EXCEPTION(PlatformError, movola::test::awaitTask(broken.ensureInitialized(preferences)));
    }

    // The number is trimmed before its last four characters are taken, so the first row gives 7890
    // and not "890 " with a blank. Numbers of up to four characters are kept whole.
    void loginAttemptKeepsOnlyTheDocumentSuffix_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("ten characters") << " 1234567890 "
                                        << "7890";
        QTest::newRow("three characters") << "123"
                                          << "123";
        QTest::newRow("four characters") << "1234"
                                         << "1234";
    }
    void loginAttemptKeepsOnlyTheDocumentSuffix() {
        QFETCH(QString, number);
        QFETCH(QString, suffix);
        ObservabilityLogContext context;
        context.setLoginAttempt(number, " CC ", " org-9 ");
        QCOMPARE(context.loginDocumentSuffix(), std::optional<QString>(suffix));
        QCOMPARE(context.loginDocumentType(), std::optional<QString>("CC"));
        QCOMPARE(context.loginOrganizationId(), std::optional<QString>("org-9"));
        // A successful login ends the attempt. A second attempt is then set on top of the user, so
        // that clearUser has both kinds of state to remove.
        context.setUser("u1", "org-9");
        QVERIFY(!context.hasLoginAttempt());
        QCOMPARE(context.userId(), std::optional<QString>("u1"));
        context.setLoginAttempt(number, "CC", "org-9");
        context.clearUser();
        QVERIFY(!context.userId() && !context.organizationId() && !context.hasLoginAttempt());
    }

    void eventLayoutBeforeAndAfterLogin() {
        ClientFixture f;
        const QString machine = DatadogLogClient::machineName();
        f.client.log("plain", "info");
        json event = f.last();
        // The full key list fixes the order as well as the names; later steps compare against this
        // base of eleven keys.
        QCOMPARE(keysOf(event),
                 (QStringList{"message", "service", "status", "ddsource", "ddtags", "hostname", "device.machine_name",
                              "app.version", "app.build", "app.version_full", "app.session_id"}));
        QCOMPARE(event["ddtags"], "env:test,service:movola,session_id:0f8e2c4a-1b2c-4d3e-8f90-112233445566");
        QCOMPARE(event["hostname"], machine.toStdString());
        QCOMPARE(event["app.version_full"], "1.4.0+12");

        // The first ten keys are unchanged, so mid(10) starts at app.session_id, and login follows
        // it. The empty organisation becomes null instead of disappearing, and the document number
        // appears only as 7890. The host stays the machine name until a user is known.
        f.context.setLoginAttempt("1234567890", "CC", "");
        f.client.log("attempt", "warn");
        event = f.last();
        QCOMPARE(keysOf(event).mid(10), (QStringList{"app.session_id", "login"}));
        QCOMPARE(event["login"],
                 (json{{"organization_id", nullptr}, {"document_type", "CC"}, {"document_suffix", "7890"}}));
        QVERIFY(QString::fromStdString(event["ddtags"]).endsWith(",auth:login_attempt"));
        QCOMPARE(event["hostname"], machine.toStdString());

        f.context.setUser("user 7/a", "org-1");
        // The extra attributes are merged last: message is overwritten and keeps its first place,
        // b is appended, and the null entry is dropped. The empty crash object still adds the
        // crash_report tag but no crash_diagnostics key; the event logged below has a filled one
        // and gets the key.
        f.client.log("in", "error", json{{"b", 1}, {"message", "replaced"}, {"gone", nullptr}}, json::object());
        event = f.last();
        QCOMPARE(keysOf(event), (QStringList{"message", "service", "status", "ddsource", "ddtags", "hostname",
                                             "device.machine_name", "app.version", "app.build", "app.version_full",
                                             "app.session_id", "user_id", "usr", "b"}));
        QCOMPARE(event["message"], "replaced");
        QCOMPARE(event["usr"], (json{{"id", "user 7/a"}, {"organization_id", "org-1"}}));
        QCOMPARE(event["hostname"], "movola-user-7-a");
        QVERIFY(QString::fromStdString(event["ddtags"]).endsWith(",auth:authenticated,crash_report:true"));

        f.client.log("crash", "error", std::nullopt, json{{"error", {{"kind", "platform"}}}});
        QCOMPARE(keysOf(f.last()).last(), "crash_diagnostics");
        // Goes over the four events queued so far and searches their whole serialised text, so the
        // full document number or the API key would be found in whatever field it turned up.
        for (const auto &e : f.client.pendingEvents()) {
            QVERIFY(e.dump().find("1234567890") == std::string::npos);
            QVERIFY(e.dump().find("key-123") == std::string::npos);
        }
    }

    // Letters, digits, dot, underscore and hyphen stay; any other character in these rows becomes
    // one hyphen, the accented letter included. The limit of 200 covers the prefix: 7 characters
    // of movola- leave 193 for the user id.
    void hostLabel_data() {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("label");
        QTest::newRow("safe") << "Ab9._-"
                              << "movola-Ab9._-";
        QTest::newRow("blank and slash") << "a b/c"
                                         << "movola-a-b-c";
        QTest::newRow("accents") << "josé"
                                 << "movola-jos-";
        QTest::newRow("cut to 200") << QString(300, 'x') << "movola-" + QString(193, 'x');
    }
    void hostLabel() {
        QFETCH(QString, userId);
        QFETCH(QString, label);
        QCOMPARE(DatadogLogClient::hostLabel(userId, "machine"), label);
        // Without a user the label is the machine name as given, with no prefix.
        QCOMPARE(DatadogLogClient::hostLabel(std::nullopt, "machine"), "machine");
    }

    // The key is present, so the client is off solely because of DD_ENABLED. It must then neither
    // queue the event nor start a timer on the clock.
    void disabledClientQueuesNothing() {
        TestClock clock;
        ObservabilityLogContext context;
        AppVersionCache versions;
        DatadogLogClient client(ObservabilityConfig::fromEnv(Env{{"DD_API_KEY", "k"}, {"DD_ENABLED", "false"}}),
                                context, versions, clock);
        client.log("x", "info");
        QCOMPARE(client.pendingEvents().size(), 0);
        QCOMPARE(clock.activeTimerCount(), 0);
    }

    void versionCache() {
        // Version and build are needed together: a blank build makes the whole text unknown, not
        // 1.0.0 with a dangling plus sign.
        AppVersionCache unknown([] { return AppVersionCache::Reading{"1.0.0", " "}; });
        movola::test::awaitTask(unknown.warmUp());
        QCOMPARE(unknown.versionFull(), "unknown");
        int reads = 0;
        AppVersionCache cache([&reads] {
            ++reads;
            return AppVersionCache::Reading{" 2.0.1", "7 "};
        });
        movola::test::awaitTask(cache.warmUp());
        // The second warm-up must use the cached reading, which the counter proves by staying at
        // 1. The counter is captured by reference and declared before the cache, so it outlives
        // it.
        movola::test::awaitTask(cache.warmUp());
        QCOMPARE(cache.versionFull(), "2.0.1+7");
        QCOMPARE(reads, 1);
    }

    void crashDiagnosticsKeysAndPruning() {
        TestClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0, 0, 5), Qt::UTC));
        ObservabilityLogContext context;
        MemoryPreferencesStore preferences;
        movola::test::awaitTask(context.ensureInitialized(preferences));
        context.setLoginAttempt("99887766", "CC", "org-3");
        const QHash<QString, QString> env{
            {"PROCESSOR_ARCHITECTURE", "AMD64"}, {"USERNAME", "ana"}, {"COMPUTERNAME", ""}};
        // The collector reads the environment through this function, so the test does not depend
        // on the real machine. It must tell an unset variable (nullopt) from one that is set but
        // empty, since the device section treats them differently.
        CrashDiagnosticsCollector collector(clock, context, [&env](const QString &key) {
            return env.contains(key) ? std::optional<QString>(env.value(key)) : std::nullopt;
        });
        const json d = movola::test::awaitTask(collector.collect("platform", "", std::nullopt));
        // Checked first because the lines below index a const object, and in nlohmann::json that
        // requires the key to exist.
        QCOMPARE(keysOf(d), (QStringList{"captured_at_utc", "app", "runtime", "os", "device", "session", "error"}));
        QCOMPARE(d["captured_at_utc"], "2026-03-02T09:00:00.005Z");
        QCOMPARE(keysOf(d["app"]), (QStringList{"name", "package", "version", "build"}));
        QCOMPARE(keysOf(d["runtime"]), (QStringList{"kaskel", "qt"}));
        QCOMPARE(d["runtime"]["qt"], qVersion());
        QCOMPARE(d["os"]["name"], CrashDiagnosticsCollector::osName().toStdString());
#if defined(Q_OS_LINUX)
        // The comparison above would hold for any name osName() returns; this one pins the actual
        // text on Linux.
        QCOMPARE(d["os"]["name"], "linux");
#endif
        // Unset variables are left out; a set but empty one stays (only nulls are removed here).
        QCOMPARE(keysOf(d["device"]), (QStringList{"hostname", "processors", "locale", "processor_architecture",
                                                   "computer_name", "windows_username", "total_physical_memory_mb"}));
        QVERIFY(d["device"]["processors"].is_number_integer());
        QVERIFY(d["device"]["total_physical_memory_mb"].get<qint64>() > 0);
        QCOMPARE(keysOf(d["session"]), (QStringList{"session_id", "login_attempt"}));
        QCOMPARE(d["session"]["login_attempt"],
                 (json{{"organization_id", "org-3"}, {"document_type", "CC"}, {"document_suffix", "7766"}}));
        // The empty message and the absent stack are left out, so kind is the only entry.
        QCOMPARE(d["error"], (json{{"kind", "platform"}}));

        // The collector reads the context at the time of each call: once a user is set,
        // login_attempt gives way to user_id. The empty organisation is omitted here, whereas in
        // the login attempt of a log event it is written as null.
        context.setUser("u-1", "");
        const json withStack =
            movola::test::awaitTask(collector.collect("quillon_framework", "boom", QString("#0 main")));
        QCOMPARE(keysOf(withStack["session"]), (QStringList{"session_id", "user_id"}));
        QCOMPARE(withStack["error"], (json{{"kind", "quillon_framework"}, {"message", "boom"}, {"stack", "#0 main"}}));
    }

    void physicalMemoryMatchesTheSystem() {
#if defined(Q_OS_LINUX)
        QFile meminfo("/proc/meminfo");
        QVERIFY(meminfo.open(QIODevice::ReadOnly));
        const QString first = QString::fromLatin1(meminfo.readLine()); // "MemTotal:  16314484 kB"
        // For the sample line this takes the part after the colon, trims it and keeps the first
        // field, 16314484. Integer division by 1024 then gives 15932, and the collector has to
        // round down in the same way.
        const qint64 kb = first.section(':', 1).trimmed().section(' ', 0, 0).toLongLong();
        QCOMPARE(CrashDiagnosticsCollector::totalPhysicalMemoryMb(), std::optional<qint64>(kb / 1024));
#else
        // With no independent source to compare against, only a positive figure is required; an
        // absent value counts as 0 and fails.
        QVERIFY(CrashDiagnosticsCollector::totalPhysicalMemoryMb().value_or(0) > 0);
#endif
    }
};

QTEST_GUILESS_MAIN(TstObservability)
#include "tst_observability.moc"

// What the update check makes of "latest.json": one table of answers, each served over real HTTP.
#include "await_task.h"
#include "console_capture.h"
#include "recording_launcher.h"
#include "scripted_http_server.h"
#include "temp_app_paths.h"

#include "core/config/environment_store.h"
#include "core/updates/app_update_service.h"

#include <QtTest>

using namespace movola;
using movola::test::ConsoleCapture;
using movola::test::RecordingLauncher;
using movola::test::ScriptedHttpServer;
using movola::test::TempAppPaths;

namespace {

// A platform this build is not: a Linux program must never take a Windows installer, and the
// other way round.
QString foreignPlatform() {
    // Yields linux-x64 on a windows-x64 build and windows-x64 on any other, so the result never
    // equals the tag of the running build.
    return AppUpdateService::platformTag() == QLatin1String("windows-x64") ? QStringLiteral("linux-x64")
                                                                           : QStringLiteral("windows-x64");
}

// Takes the inside of a JSON object, without the braces. Commas between members are up to the
// caller, which is why several pieces below end in one.
QByteArray latestJson(const QString &members) {
    return (QStringLiteral("{") + members + QStringLiteral("}")).toUtf8();
}

// Written in lower case because addressesAndChecksumAsWritten sends it in upper case and expects
// this form back.
const QString kSha = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

} // namespace

// EnvironmentStore is a single instance shared by all tests in the process, so it is the one state
// that carries over between them. Server, service, launcher and version cache are built anew in
// each test that needs them.
class TstUpdateCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() before every data row, not just once per function. The row "environment
    // never loaded" depends on this, since earlier rows have loaded the store.
    void init() { movola::EnvironmentStore::instance().reset(); }
    // The install tests run in the same process and should not find the values of the last row
    // here.
    void cleanupTestCase() { movola::EnvironmentStore::instance().reset(); }

    void check_data() {
        QTest::addColumn<QString>("running"); // version+build of this program
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("offered"); // versionFull offered, empty for none
        QTest::addColumn<QString>("line");    // the console line, for no update

        const QString url =
            QStringLiteral("\"installer_url\":\"Movola-Setup.run\",\"installer_sha256\":\"%1\"").arg(kSha);
        // build is pasted in without quotes, so a caller decides its JSON type: 31 gives a number
        // and "\"31\"" gives a text.
        const auto release = [&](const QString &version, const QString &build) {
            return latestJson(QStringLiteral("\"version\":\"%1\",\"build\":%2,").arg(version, build) + url);
        };
        const QByteArray json = "application/json";

        // The build number is compared first: 31 is above 30, so the release is offered although
        // 1.4.1 is below 1.4.2.
        QTest::newRow("build wins over an older version")
            << "1.4.2+30" << 200 << json << release("1.4.1", "31") << "1.4.1+31" << QString();
        // The reverse case: build 29 is below 30, and the higher version 1.5.0 cannot make up for
        // it.
        QTest::newRow("an older build loses to its newer version")
            << "1.4.2+30" << 200 << json << release("1.5.0", "29") << QString()
            << "ℹ️ [Updater] Sin actualización. actual=1.4.2+30, latest=1.5.0+29";
        // With equal builds the version decides, piece by piece as numbers: 10 is above 4.
        // Compared as text, "1.10.0" would sort below "1.4.2".
        QTest::newRow("1.10.0 is above 1.4.2")
            << "1.4.2+30" << 200 << json << release("1.10.0", "30") << "1.10.0+30" << QString();
        QTest::newRow("equal versions") << "1.4.2+30" << 200 << json << release("1.4.2", "30") << QString()
                                        << "ℹ️ [Updater] Sin actualización. actual=1.4.2+30, latest=1.4.2+30";
        // A missing piece counts as 0, so 1.4 and 1.4.0 are the same release. The console still
        // shows the version as it was sent.
        QTest::newRow("1.4 equals 1.4.0") << "1.4.0+30" << 200 << json << release("1.4", "30") << QString()
                                          << "ℹ️ [Updater] Sin actualización. actual=1.4.0+30, latest=1.4+30";
        // Pieces after the third are ignored; if the 9 counted, this row would offer an update.
        QTest::newRow("1.4.2.9 equals 1.4.2")
            << "1.4.2+30" << 200 << json << release("1.4.2.9", "30") << QString()
            << "ℹ️ [Updater] Sin actualización. actual=1.4.2+30, latest=1.4.2.9+30";
        // "3-beta" is not a number as a whole and becomes 0, which makes the release 1.4.0 and
        // equal to the running one. Reading just the leading 3 would offer it.
        QTest::newRow("a piece that is not a number counts as 0")
            << "1.4.0+30" << 200 << json << release("1.4.3-beta", "30") << QString()
            << "ℹ️ [Updater] Sin actualización. actual=1.4.0+30, latest=1.4.3-beta+30";
        QTest::newRow("build given as text \"31\"")
            << "1.4.2+30" << 200 << json << release("1.4.2", "\"31\"") << "1.4.2+31" << QString();
        // Unlike "31" in the row above, this text cannot be read as a number. It becomes 0, which
        // is below 30, and the console shows that 0 instead of the text.
        QTest::newRow("build given as text \"abc\" is 0")
            << "1.4.2+30" << 200 << json << release("1.4.2", "\"abc\"") << QString()
            << "ℹ️ [Updater] Sin actualización. actual=1.4.2+30, latest=1.4.2+0";
        // When version_full is present it is what gets reported, "1.5.0-rc+31" here, rather than
        // the "1.5.0+31" that the version and build would give.
        QTest::newRow("version_full names the release")
            << "1.4.2+30" << 200 << json
            << latestJson("\"version\":\" 1.5.0 \",\"build\":31,\"version_full\":\"1.5.0-rc+31\"," + url)
            << "1.5.0-rc+31" << QString();
        QTest::newRow("no checksum") << "1.4.2+30" << 200 << json
                                     << latestJson(
                                            "\"version\":\"1.5.0\",\"build\":31,\"installer_url\":\"Movola-Setup.run\"")
                                     << QString()
                                     << "⚠️ [Updater] Error verificando updates: latest.json incompleto";
        // An empty version is treated like a missing member, so build 31 alone is not enough for
        // an offer.
        QTest::newRow("empty version") << "1.4.2+30" << 200 << json << release("", "31") << QString()
                                       << "⚠️ [Updater] Error verificando updates: latest.json incompleto";
        // Build 31 would be offered on its own merits; only the platform stops it.
        QTest::newRow("foreign platform")
            << "1.4.2+30" << 200 << json
            << latestJson(
                   QStringLiteral("\"version\":\"1.5.0\",\"build\":31,\"platform\":\"%1\",").arg(foreignPlatform()) +
                   url)
            << QString() << "ℹ️ [Updater] latest.json no corresponde a " + AppUpdateService::platformTag() + ".";
        // The tag is sent with a blank on either side and must still match.
        QTest::newRow("this platform") << "1.4.2+30" << 200 << json
                                       << latestJson(QStringLiteral(
                                                         "\"version\":\"1.5.0\",\"build\":31,\"platform\":\" %1 \",")
                                                         .arg(AppUpdateService::platformTag()) +
                                                     url)
                                       << "1.5.0+31" << QString();
        QTest::newRow("no platform") << "1.4.2+30" << 200 << json << release("1.5.0", "31") << "1.5.0+31" << QString();
        // The declared content type does not matter as long as the body is a JSON object.
        QTest::newRow("JSON sent as plain text")
            << "1.4.2+30" << 200 << QByteArray("text/plain") << release("1.5.0", "31") << "1.5.0+31" << QString();
        QTest::newRow("malformed JSON") << "1.4.2+30" << 200 << json << QByteArray("{\"version\":") << QString()
                                        << "⚠️ [Updater] Error verificando updates: ";
        QTest::newRow("a list, not an object") << "1.4.2+30" << 200 << json << QByteArray("[1,2]") << QString()
                                               << "⚠️ [Updater] Error verificando updates: ";
        // 204 is a success status, so the request itself does not fail. It gets the "no
        // disponible" line with the status, unlike 404 and 503 below, which arrive as an
        // HttpFailure.
        QTest::newRow("no body") << "1.4.2+30" << 204 << json << QByteArray() << QString()
                                 << "⚠️ [Updater] latest.json no disponible (status: 204)";
        // The body holds a valid, newer release, so this row fails if the status is ignored and
        // the body is used.
        QTest::newRow("not found fails the request")
            << "1.4.2+30" << 404 << json << release("1.5.0", "31") << QString()
            << "⚠️ [Updater] Error verificando updates: HttpFailure [badResponse]";
        QTest::newRow("server error") << "1.4.2+30" << 503 << json << QByteArray("{}") << QString()
                                      << "⚠️ [Updater] Error verificando updates: HttpFailure [badResponse]";
    }

    void check() {
        QFETCH(QString, running);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, offered);
        QFETCH(QString, line);

        ScriptedHttpServer server({ScriptedHttpServer::Step::answer(status, body, contentType)});
        const QUrl metadataUrl = server.url(QStringLiteral("/feed/stable/latest.json"));
        EnvironmentStore::instance().load({{QStringLiteral("UPDATE_METADATA_URL"), metadataUrl.toString()}});
        SystemClock clock;
        TempAppPaths paths;
        RecordingLauncher launcher;
        AppVersionCache versions;
        AppUpdateService updates(clock, paths, launcher, versions, {}, [&] {
            // Splits the running column at the plus sign, "1.4.2+30" into "1.4.2" and "30", and
            // stands in for the version lookup of the installed program.
            return AppVersionCache::Reading{running.section('+', 0, 0), running.section('+', 1)};
        });
        ConsoleCapture console;

        const std::optional<UpdateCheckResult> result = test::awaitTask(updates.checkForUpdates());
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().constFirst().method, QByteArray("GET"));
        QCOMPARE(server.requests().constFirst().target, QByteArray("/feed/stable/latest.json"));
        // An empty offered column means that no update is expected. The reason must then be on the
        // console, in exactly one [Updater] line, so that a refusal is neither silent nor reported
        // twice.
        if (offered.isEmpty()) {
            QVERIFY(!result);
            QVERIFY2(console.indexOf(line) >= 0, qPrintable(console.lines().join('\n')));
            QCOMPARE(console.lines().filter(QStringLiteral("[Updater]")).size(), 1);
            return;
        }
        // On failure the captured lines are shown, because they name the reason why the release
        // was turned down.
        QVERIFY2(result, qPrintable(console.lines().join('\n')));
        QCOMPARE(result->metadata.versionFull, offered);
        QCOMPARE(result->currentVersion + '+' + QString::number(result->currentBuild), running);
        // The relative installer address is resolved against the metadata address.
        QCOMPARE(result->metadata.installerUrl, server.url(QStringLiteral("/feed/stable/Movola-Setup.run")).toString());
        QCOMPARE(result->metadata.installerSha256, kSha);
        // An offered update prints no [Updater] line at all; announcing it is left to the caller.
        QVERIFY(console.lines().filter(QStringLiteral("[Updater]")).isEmpty());
    }

    void addressesAndChecksumAsWritten_data() {
        QTest::addColumn<QString>("installerUrl");
        QTest::addColumn<QString>("resolved"); // path on the server, or an absolute address
        // A relative name replaces the last part of /feed/stable/latest.json. The plus sign in the
        // file name must come through unchanged.
        QTest::newRow("sibling") << "Movola-Setup-2.0.0+50.run"
                                 << "/feed/stable/Movola-Setup-2.0.0+50.run";
        // The two dots step out of stable, so /feed/stable/ becomes /feed/ before files/ is added.
        QTest::newRow("parent folder") << "../files/Movola-Setup-2.0.0+50.run"
                                       << "/feed/files/Movola-Setup-2.0.0+50.run";
        // A leading slash keeps only the server's address and drops the whole /feed/stable/ path.
        QTest::newRow("root") << "/dl/setup.run"
                              << "/dl/setup.run";
        QTest::newRow("absolute elsewhere") << "https://cdn.example/movola/setup.run"
                                            << "https://cdn.example/movola/setup.run";
    }

    void addressesAndChecksumAsWritten() {
        QFETCH(QString, installerUrl);
        QFETCH(QString, resolved);
        // Both values are sent with blanks around them and the checksum in upper case. The test
        // expects them back trimmed, with the checksum in lower case.
        const QByteArray body =
            latestJson(QStringLiteral("\"version\":\"2.0.0\",\"build\":50,\"installer_url\":\" %1 \","
                                      "\"installer_sha256\":\" %2 \"")
                           .arg(installerUrl, kSha.toUpper()));
        ScriptedHttpServer server({ScriptedHttpServer::Step::answer(200, body)});
        EnvironmentStore::instance().load({{QStringLiteral("UPDATE_METADATA_URL"),
                                            server.url(QStringLiteral("/feed/stable/latest.json")).toString()}});
        SystemClock clock;
        TempAppPaths paths;
        RecordingLauncher launcher;
        AppVersionCache versions;
        AppUpdateService updates(clock, paths, launcher, versions, {}, [] {
            // The running version 1.0.0 with build 1 lies well below 2.0.0 with build 50, so an
            // offer is certain and only the address and the checksum are under test.
            return AppVersionCache::Reading{QStringLiteral("1.0.0"), QStringLiteral("1")};
        });
        const auto result = test::awaitTask(updates.checkForUpdates());
        QVERIFY(result);
        // The data rows cannot contain the server's address, because the server is created inside
        // this test. Entries starting with a slash are completed here; absolute ones are compared
        // as they stand.
        QCOMPARE(result->metadata.installerUrl, resolved.startsWith('/') ? server.url(resolved).toString() : resolved);
        QCOMPARE(result->metadata.installerSha256, kSha);
    }

    void noAddressNoRequest_data() {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << true << "";
        QTest::newRow("blank") << true << "   ";
        // QString() is null while "" is merely empty. The test relies on that difference to tell a
        // key that is absent from one that is present without a value.
        QTest::newRow("missing") << true << QString();
        QTest::newRow("environment never loaded") << false << QString();
    }

    void noAddressNoRequest() {
        QFETCH(bool, loaded);
        QFETCH(QString, value);
        if (loaded) {
            // The unrelated entry gives a store that has been loaded but lacks the address, which
            // is a different case from a store that was never loaded.
            QHash<QString, QString> values{{QStringLiteral("OTHER"), QStringLiteral("x")}};
            if (!value.isNull())
                values.insert(QStringLiteral("UPDATE_METADATA_URL"), value);
            EnvironmentStore::instance().load(values);
        }
        SystemClock clock;
        TempAppPaths paths;
        RecordingLauncher launcher;
        AppVersionCache versions;
        AppUpdateService updates(clock, paths, launcher, versions, {});
        ConsoleCapture console;
        QVERIFY(!test::awaitTask(updates.checkForUpdates()));
        // The whole console is compared, so an additional line, such as one about a failed
        // request, would fail the test.
        QCOMPARE(console.lines(),
                 QStringList{QStringLiteral("ℹ️ [Updater] UPDATE_METADATA_URL no configurada. Omitiendo check.")});
    }

    void updateMode_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("silent");
        QTest::newRow("missing") << QString() << false;
        QTest::newRow("prompt") << "prompt" << false;
        QTest::newRow("silent") << "silent" << true;
        QTest::newRow("upper case with blanks") << "  SILENT " << true;
        // A value that is not recognised falls back to asking the user, as a missing one does, so
        // a typing error cannot switch on silent updates.
        QTest::newRow("anything else") << "quiet" << false;
    }

    void updateMode() {
        QFETCH(QString, value);
        QFETCH(bool, silent);
        QHash<QString, QString> values{{QStringLiteral("OTHER"), QStringLiteral("x")}};
        if (!value.isNull())
            values.insert(QStringLiteral("UPDATE_MODE"), value);
        EnvironmentStore::instance().load(values);
        // isSilentMode() is static and reads the environment store, so no service has to be built
        // here.
        QCOMPARE(AppUpdateService::isSilentMode(), silent);
    }
};

// Lets main.cpp create the test object through QObject, without needing the class definition,
// which stays in this file.
std::unique_ptr<QObject> makeTstUpdateCheck() {
    return std::make_unique<TstUpdateCheck>();
}

#include "tst_update_check.moc"

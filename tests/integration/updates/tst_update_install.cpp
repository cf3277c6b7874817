// Download, checksum, progress texts and installer start against movola-platform-sim's update
// feed, and the real detached start of a program.
#include "await_task.h"
#include "console_capture.h"
#include "platform_sim_process.h"
#include "recording_launcher.h"
#include "temp_app_paths.h"

#include "core/backend/app_exception.h"
#include "core/config/environment_store.h"
#include "core/platform/platform_error.h"
#include "core/updates/app_update_service.h"
#include "core/updates/update_flow_presenter.h"

#include <QRegularExpression>
#include <QtTest>

using namespace movola;
using movola::test::ConsoleCapture;
using movola::test::PlatformSimProcess;
using movola::test::RecordingLauncher;
using movola::test::TempAppPaths;

namespace {

// Drives an AppUpdateService through the whole update path against a simulated feed: read the
// metadata, download the installer, compare its SHA-256, then hand it to a launcher that records
// the start instead of running it. The tests share one simulator and the process-wide
// EnvironmentStore that holds the feed's address, so a test that asks for updates must choose its
// scenario first. Each test builds its own folders and Rig, which keeps downloads and recorded
// starts apart. The last test uses the real launcher with a small shell script in place of an
// installer.
const QString kRunningVersion = QStringLiteral("3.1.0");
const QString kRunningBuild = QStringLiteral("60");
const QString kNewer = QStringLiteral("3.1.1+61");

// Per-user folders whose temporary folder has a single quote in its path.
class QuotedTempPaths final : public AppPaths {
public:
    // tempDir() only returns the path, so the folder has to be made here. _root is already
    // constructed when this body runs.
    QuotedTempPaths() { QDir(_root.path()).mkpath(QStringLiteral("it's temp")); }
    QString tempDir() const override { return QDir(_root.path()).filePath(QStringLiteral("it's temp")); }

private:
    // Deletes the folder and its contents on destruction. Tests declare the paths before the Rig,
    // so the folder outlives the updater that writes into it.
    QTemporaryDir _root;
};

// One updater against the simulator, with a recording launcher.
struct Rig {
    // The lambda answers the version reading with fixed values, so the outcome does not depend on
    // the version of the test program itself.
    explicit Rig(const AppPaths &paths)
        : updates(clock, paths, launcher, versions, {}, [] {
              return AppVersionCache::Reading{kRunningVersion, kRunningBuild};
          }) {}
    SystemClock clock;
    RecordingLauncher launcher;
    AppVersionCache versions;
    // Must stay the last member: members are initialised in declaration order, and the constructor
    // hands the three above to this one.
    AppUpdateService updates;
};

// Mode 0700 as QFile::permissions() reports it to the owner: Qt sets the Owner flags and, for the
// current user, the User flags too. Comparing with the full set also proves that group and others
// have no rights, because one extra flag makes the values differ.
QFileDevice::Permissions ownerOnly() {
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
           QFileDevice::WriteUser | QFileDevice::ExeUser;
}

} // namespace

// QtTest runs the private slots in declaration order, with initTestCase() first and
// cleanupTestCase() last, and calls a slot ending in _data to fill the rows of its namesake.
class TstUpdateInstall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(_sim.start(), qPrintable(_sim.errorString()));
        // The feed's address is asked for only once the simulator has started. It goes into the
        // singleton store, so Rigs created later need no address of their own.
        EnvironmentStore::instance().load(
            {{QStringLiteral("UPDATE_METADATA_URL"), _sim.env(QStringLiteral("UPDATE_METADATA_URL"))}});
    }
    // The store outlives this object, so the simulator's address is cleared for whatever runs next
    // in the same process.
    void cleanupTestCase() { EnvironmentStore::instance().reset(); }

    // The column "line" is the console text expected when nothing is offered. The "newer" row
    // leaves it empty because scenarios() doesn't read it there.
    void scenarios_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("line");
        // The simulator was started with the same version and build that the Rig reports, so both
        // sides read 3.1.0+60 and nothing is newer.
        QTest::newRow("current build") << "default" << false
                                       << "ℹ️ [Updater] Sin actualización. actual=3.1.0+60, latest=3.1.0+60";
        QTest::newRow("newer") << "update-newer" << true << QString();
        // The tag is put in at run time, so the expected text fits whichever platform the test
        // runs on.
        QTest::newRow("foreign platform")
            << "update-foreign-platform" << false
            << "ℹ️ [Updater] latest.json no corresponde a " + AppUpdateService::platformTag() + ".";
        // A failed request ends as a console line and an empty result. scenarios() has no try
        // block, so an exception would fail this row.
        QTest::newRow("not published") << "update-unavailable" << false
                                       << "⚠️ [Updater] Error verificando updates: HttpFailure [badResponse]";
    }

    // Every scenario of the feed, up to the installer start when one is offered.
    void scenarios() {
        QFETCH(QString, scenario);
        QFETCH(bool, offered);
        QFETCH(QString, line);
        QVERIFY(_sim.setScenario(scenario));
        TempAppPaths paths;
        Rig rig(paths);
        // Created before the check, so it holds the lines of the check as well as those of the
        // download.
        ConsoleCapture console;
        const auto result = test::awaitTask(rig.updates.checkForUpdates());
        // The result is tested before it is dereferenced; the branch below leaves the function
        // when it is empty.
        QCOMPARE(bool(result), offered);
        if (!offered) {
            QVERIFY2(console.contains(line), qPrintable(console.lines().join('\n')));
            return;
        }
        QCOMPARE(result->metadata.versionFull, kNewer);
        QCOMPARE(result->metadata.platform, AppUpdateService::platformTag());

        test::awaitTask(rig.updates.downloadAndInstall(result->metadata));
        // The file name is the last segment of the installer URL. A URL ending in
        // Movola-Setup-9.0.0+900.run would give Movola/updates/Movola-Setup-9.0.0+900.run below
        // the temporary folder.
        const QString expectedPath =
            QDir(paths.tempDir())
                .filePath(QStringLiteral("Movola/updates/") + QUrl(result->metadata.installerUrl).fileName());
        QCOMPARE(rig.launcher.starts.size(), 1);
        const RecordingLauncher::Start &start = rig.launcher.starts.constFirst();
        QCOMPARE(start.program, expectedPath);
        QCOMPARE(start.arguments, (QStringList{QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
                                               QStringLiteral("/NORESTART"), QStringLiteral("/CLOSEAPPLICATIONS")}));
        QCOMPARE(start.environment.value(QLatin1String(AppUpdateService::kRelaunchVariable)), QStringLiteral("1"));
        // The started program gets the download folder as its own temporary folder, the one that
        // the checks below require to be closed to other users.
        QCOMPARE(start.environment.value(QStringLiteral("TMPDIR")), QFileInfo(expectedPath).absolutePath());
        // Fetches the installer a second time, straight from the simulator, to learn the full
        // size. A truncated file would differ here.
        QCOMPARE(QFileInfo(expectedPath).size(), _sim.get(QUrl(result->metadata.installerUrl).path()).body.size());
        // Owner-only folders; the proven installer is the owner's to run.
        QCOMPARE(QFile::permissions(QDir(paths.tempDir()).filePath(QStringLiteral("Movola"))), ownerOnly());
        QCOMPARE(QFile::permissions(QDir(paths.tempDir()).filePath(QStringLiteral("Movola/updates"))), ownerOnly());
        QCOMPARE(QFile::permissions(expectedPath), ownerOnly());
        // The exact list is compared, so an extra [Updater] line fails too. As the capture also
        // covers checkForUpdates(), this shows that an offered update prints nothing at that
        // stage.
        QCOMPARE(
            console.lines().filter(QStringLiteral("[Updater]")),
            (QStringList{QStringLiteral("⬇️ [Updater] Descargando instalador: ") + result->metadata.installerUrl,
                         QStringLiteral("✅ [Updater] SHA256 validado. Ejecutando instalador (actual=3.1.0+60 → "
                                        "3.1.1+61)...")}));
        // The version telemetry's cache was warmed before the program hands over.
        QVERIFY(rig.versions.isKnown());
    }

    // Puts an executable file where the download will go, lets the checksum fail, and then checks
    // the error text, the launcher and the file that remains.
    void checksumMismatchStartsNothing() {
        QVERIFY(_sim.setScenario(QStringLiteral("update-bad-checksum")));
        TempAppPaths paths;
        Rig rig(paths);
        const auto result = test::awaitTask(rig.updates.checkForUpdates());
        QVERIFY(result);
        // The target path can be computed from the metadata before any download, which lets the
        // test place a file there first.
        const QString path = rig.updates.installerPath(result->metadata);
        // A leftover of an earlier attempt, executable: it must not stay runnable.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile leftover(path);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("#!/bin/sh\nexit 0\n");
        leftover.close();
        // Without the execute bit set here, the final isExecutable() check would hold even if the
        // updater never touched the permissions.
        QVERIFY(QFile::setPermissions(path, ownerOnly()));

        try {
            test::awaitTask(rig.updates.downloadAndInstall(result->metadata));
            // Reached only if no exception came. It records the failure and leaves the function,
            // since the checks in the catch block would otherwise be skipped silently.
            QFAIL("a wrong checksum must fail");
        } catch (const AppException &error) {
            // Hashes the file that is on disk after the failure, so the "recibido" value in the
            // message must belong to the bytes that were really kept.
            const QString computed = test::awaitTask(AppUpdateService::_computeSha256(path));
            QCOMPARE(error.toString(), QStringLiteral("Exception: SHA256 inválido. esperado=%1, recibido=%2")
                                           .arg(result->metadata.installerSha256, computed));
            // Rules out a message that reports two equal digests, which the comparison above would
            // accept.
            QVERIFY(computed != result->metadata.installerSha256);
        }
        QVERIFY(rig.launcher.starts.isEmpty());
        // The file stays, without its execute bit.
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!QFileInfo(path).isExecutable());
    }

    void upperCaseChecksumMatches() {
        QVERIFY(_sim.setScenario(QStringLiteral("update-upper-case-checksum")));
        // Reads the raw feed to prove that the digest is served in upper case. If the scenario
        // served lower case, the rest would pass without testing anything. The 64 hex digits are
        // the 32 bytes of a SHA-256.
        const QByteArray raw = _sim.get(QUrl(_sim.env(QStringLiteral("UPDATE_METADATA_URL"))).path()).body;
        QVERIFY2(QRegularExpression(QStringLiteral("\"installer_sha256\":\"[0-9A-F]{64}\""))
                     .match(QString::fromUtf8(raw))
                     .hasMatch(),
                 raw.constData());
        TempAppPaths paths;
        Rig rig(paths);
        const auto result = test::awaitTask(rig.updates.checkForUpdates());
        QVERIFY(result);
        test::awaitTask(rig.updates.downloadAndInstall(result->metadata));
        QCOMPARE(rig.launcher.starts.size(), 1);
    }

    // A single quote would end a quoted string if the path were pasted into a shell command. The
    // download is checked without a start, through the method that returns the validated file's
    // path.
    void downloadFolderWithASingleQuote() {
        QVERIFY(_sim.setScenario(QStringLiteral("update-newer")));
        QuotedTempPaths paths;
        Rig rig(paths);
        const auto result = test::awaitTask(rig.updates.checkForUpdates());
        QVERIFY(result);
        const QString path = test::awaitTask(rig.updates.downloadAndValidateInstaller(result->metadata));
        QVERIFY(path.contains(QStringLiteral("it's temp/Movola/updates/")));
        QVERIFY(QFileInfo(path).isExecutable());
    }

    // The language travels as an int and is cast back to the enum in progressTexts(). Each
    // language runs once with and once without a content length.
    void progressTexts_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("fixedTexts"); // preparing, downloading, launching
        const QStringList spanish{"Preparando actualización...", "Descargando actualización...",
                                  "Iniciando instalador..."};
        const QStringList english{"Preparing update...", "Downloading update...", "Launching installer..."};
        const int es = int(UpdateFlowPresenter::Language::spanish);
        const int en = int(UpdateFlowPresenter::Language::english);
        QTest::newRow("Spanish, size known") << es << "update-newer" << spanish;
        QTest::newRow("English, size known") << en << "update-newer" << english;
        QTest::newRow("Spanish, no content length") << es << "update-no-content-length" << spanish;
        QTest::newRow("English, no content length") << en << "update-no-content-length" << english;
    }

    // Records every message with the fraction that was current at that moment. The expected order
    // is preparing, downloading, any number of progress updates, launching, so indexes 0, 1 and
    // the last one are fixed.
    void progressTexts() {
        QFETCH(int, language);
        QFETCH(QString, scenario);
        QFETCH(QStringList, fixedTexts);
        QVERIFY(_sim.setScenario(scenario));
        // Derived from the scenario's name, so a further scenario that sends a content length has
        // to be added here, or it is checked as one without a size.
        const bool sized = scenario == QLatin1String("update-newer");
        TempAppPaths paths;
        Rig rig(paths);
        const auto result = test::awaitTask(rig.updates.checkForUpdates());
        QVERIFY(result);

        UpdateProgress progress;
        QStringList messages;
        QList<std::optional<double>> fractions;
        // Both lists grow together, so the same index in each belongs to the same moment. For that
        // the fraction must be up to date before messageChanged is emitted.
        connect(&progress, &UpdateProgress::messageChanged, this, [&](const QString &message) {
            messages.append(message);
            fractions.append(progress.fraction());
        });
        UpdateFlowPresenter presenter(rig.updates, rig.clock);
        test::awaitTask(presenter.downloadAndInstallWithProgress(UpdateFlowPresenter::Language(language), &progress,
                                                                 result->metadata));

        QCOMPARE(rig.launcher.starts.size(), 1);
        // Guards the fixed indexes and the slice below, which need at least three messages.
        QVERIFY(messages.size() >= 3);
        QCOMPARE(messages.constFirst(), fixedTexts[0]);
        QCOMPARE(messages[1], fixedTexts[1]);
        QCOMPARE(messages.constLast(), fixedTexts[2]);
        QVERIFY(fractions.constLast() == 1.0);
        // Drops the first two messages and the last. With six messages, mid(2, 3) keeps indexes 2,
        // 3 and 4.
        const QStringList during = messages.mid(2, messages.size() - 3);
        if (!sized) {
            // No size: the indeterminate bar and the plain text throughout.
            for (int i = 2; i < messages.size() - 1; ++i) {
                QCOMPARE(messages[i], fixedTexts[1]);
                QVERIFY(!fractions[i].has_value());
            }
            QVERIFY(!messages.contains(fixedTexts[1] + QStringLiteral(" 100%")));
            return;
        }
        QVERIFY2(!during.isEmpty(), qPrintable(messages.join('\n')));
        QCOMPARE(during.constLast(), fixedTexts[1] + QStringLiteral(" 100%"));
        // Starts below zero so that a first message of 0% passes.
        int previous = -1;
        for (int i = 2; i < messages.size() - 1; ++i) {
            // The text ends in dots, which would match any character if they were not escaped.
            const QRegularExpressionMatch match =
                QRegularExpression(QRegularExpression::escape(fixedTexts[1]) + QStringLiteral(" (\\d+)%$"))
                    .match(messages[i]);
            QVERIFY2(match.hasMatch(), qPrintable(messages[i]));
            const int percent = match.captured(1).toInt();
            // Equal values are allowed, since two updates may round to the same percentage.
            QVERIFY(percent >= previous);
            QVERIFY(fractions[i].has_value());
            // Text and bar must agree after rounding: a fraction of 0.426 has to read 43%.
            QCOMPARE(percent, qRound(*fractions[i] * 100));
            previous = percent;
        }
    }

    // The feed can offer a real installer: its name announces the release, its bytes are served.
    void aRealInstallerFile() {
        QTemporaryDir dir;
        // The release comes from this name: the feed must announce 9.0.0+900 although the
        // simulator is told 3.1.0 and 60 as the running version.
        const QString file = dir.filePath(QStringLiteral("Movola-Setup-9.0.0+900.run"));
        QFile installer(file);
        QVERIFY(installer.open(QIODevice::WriteOnly));
        const QByteArray bytes = QByteArray("#!/bin/sh\nexit 0\n") + QByteArray(300 * 1024, '#');
        installer.write(bytes);
        // Closing writes out the buffered bytes before the simulator is given the file.
        installer.close();
        // A second simulator is needed because the shared one was started without an installer
        // file. It stays alive to the end of the test, as the download still comes from it.
        PlatformSimProcess sim{{QStringLiteral("--app-version"), kRunningVersion, QStringLiteral("--app-build"),
                                kRunningBuild, QStringLiteral("--installer-file"), file}};
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QVERIFY(sim.setScenario(QStringLiteral("update-newer")));
        EnvironmentStore::instance().load(
            {{QStringLiteral("UPDATE_METADATA_URL"), sim.env(QStringLiteral("UPDATE_METADATA_URL"))}});
        TempAppPaths paths;
        Rig rig(paths);
        const auto result = test::awaitTask(rig.updates.checkForUpdates());
        // Points the store back to the shared simulator before the next check can leave the
        // function, so a failure here does not divert later tests. The download below uses the URL
        // in the metadata.
        EnvironmentStore::instance().load(
            {{QStringLiteral("UPDATE_METADATA_URL"), _sim.env(QStringLiteral("UPDATE_METADATA_URL"))}});
        QVERIFY(result);
        QCOMPARE(result->metadata.versionFull, QStringLiteral("9.0.0+900"));
        QCOMPARE(QUrl(result->metadata.installerUrl).fileName(), QStringLiteral("Movola-Setup-9.0.0+900.run"));
        const QString path = test::awaitTask(rig.updates.downloadAndValidateInstaller(result->metadata));
        QFile downloaded(path);
        QVERIFY(downloaded.open(QIODevice::ReadOnly));
        QCOMPARE(downloaded.readAll(), bytes);
    }

    void theRealLauncherStartsTheProgramDetached() {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("started.txt"));
        const QString script = dir.filePath(QStringLiteral("Movola-Setup-9.9.9+99.run"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script prints its working folder, the relaunch variable and each argument, each
        // followed by a bar, because printf repeats its format. It writes to a side file and
        // renames it, so started.txt never appears half written.
        file.write(
            "#!/bin/sh\nprintf '%s|' \"$(pwd -P)\" \"$MOVOLA_UPDATE_RELAUNCH\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" '" +
            out.toUtf8() + "'\n");
        // The script must be complete and closed before it starts; Linux refuses to execute a file
        // that is still open for writing.
        file.close();
        QVERIFY(QFile::setPermissions(script, ownerOnly()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MOVOLA_UPDATE_RELAUNCH"), QStringLiteral("1"));
        ProcessInstallerLauncher launcher;
        launcher.startDetached(script, AppUpdateService::kInstallerArguments, environment);
        // A detached program leaves nothing to wait on, so its output file is polled for up to 20
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(out), 20000);
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        // The program must run in the installer's own folder. canonicalPath() resolves symbolic
        // links just as pwd -P does; otherwise a linked temporary folder would make the texts
        // differ.
        QCOMPARE(QString::fromUtf8(result.readAll()),
                 QDir(dir.path()).canonicalPath() +
                     QStringLiteral("|1|/VERYSILENT|/SUPPRESSMSGBOXES|/NORESTART|/CLOSEAPPLICATIONS|"));

        // A program that cannot be started is reported by an exception from the call itself, and
        // the message names the file.
        try {
            launcher.startDetached(dir.filePath(QStringLiteral("missing.run")), {}, environment);
            QFAIL("a missing installer cannot start");
        } catch (const PlatformError &error) {
            QVERIFY(error.message().contains(QStringLiteral("missing.run")));
        }
    }

private:
    // Told the same version and build as the Rig, which is what makes the default scenario "no
    // update". The process starts in initTestCase(), not here.
    PlatformSimProcess _sim{
        {QStringLiteral("--app-version"), kRunningVersion, QStringLiteral("--app-build"), kRunningBuild}};
};

// Hands the test out as a plain QObject, so the caller needs no declaration of the class.
std::unique_ptr<QObject> makeTstUpdateInstall() {
    return std::make_unique<TstUpdateInstall>();
}

#include "tst_update_install.moc"

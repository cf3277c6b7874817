// The updater's parts that need no server: the deferral in virtual time, the checksum of files on
// disk, the installer's file name and the running version.
#include "await_task.h"
#include "console_capture.h"
#include "memory_preferences_store.h"
#include "temp_app_paths.h"
#include "test_clock.h"

#include "core/updates/app_update_service.h"
#include "core/updates/update_deferral_service.h"

#include <QCryptographicHash>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;
using namespace movola;
using movola::test::ConsoleCapture;
using movola::test::MemoryPreferencesStore;
using movola::test::TempAppPaths;
using movola::test::TestClock;

namespace {

// Builds metadata from a full version: "1.5.0+40" gives version "1.5.0" and build 40. Without a
// "+" the build part is empty and becomes 0. The checksum is a filler with the length of a SHA-256
// digest in hex.
UpdateMetadata release(const QString &versionFull) {
    UpdateMetadata metadata;
    metadata.version = versionFull.section(QLatin1Char('+'), 0, 0);
    metadata.build = versionFull.section(QLatin1Char('+'), 1).toInt();
    metadata.versionFull = versionFull;
    metadata.installerUrl = QStringLiteral("https://updates.example/Movola-Setup-%1.run").arg(versionFull);
    metadata.installerSha256 = QString(64, QLatin1Char('a'));
    return metadata;
}

// Satisfies the service's need for a launcher and turns any launch into a test failure.
class NoLauncher final : public InstallerLauncher {
public:
    // QFAIL records the failure and leaves this method only; the calling test would run on.
    void startDetached(const QString &, const QStringList &, const QProcessEnvironment &) override {
        QFAIL("no installer may start here");
    }
};

} // namespace

class TstUpdates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row postpones release 1.5.0+40 for postponedMs, lets laterMs pass and then asks about
    // askedFor. The four-hour rows stand for the shorter delay after a failed silent update.
    void deferral_data() {
        QTest::addColumn<qint64>("postponedMs");
        QTest::addColumn<QString>("askedFor");
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<bool>("prompts");
        const qint64 day = 24LL * 3600 * 1000;
        const qint64 fourHours = 4LL * 3600 * 1000;
        // The qint64 casts matter: Qt Test checks each value against the type of its column, and a
        // plain 0 would be an int.
        QTest::newRow("same release, right after") << day << "1.5.0+40" << qint64(0) << false;
        QTest::newRow("same release, a minute before the end") << day << "1.5.0+40" << day - 60000 << false;
        // The end is exclusive: when exactly the postponed time has passed, the prompt is due
        // again.
        QTest::newRow("same release, at the end") << day << "1.5.0+40" << day << true;
        // A deferral covers one full version, so another release prompts even with no time passed.
        QTest::newRow("another release, at once") << day << "1.5.1+41" << qint64(0) << true;
        QTest::newRow("failed silent update, 4 h less a second")
            << fourHours << "1.5.0+40" << fourHours - 1000 << false;
        QTest::newRow("failed silent update, after 4 h") << fourHours << "1.5.0+40" << fourHours << true;
    }

    void deferral() {
        QFETCH(qint64, postponedMs);
        QFETCH(QString, askedFor);
        QFETCH(qint64, laterMs);
        QFETCH(bool, prompts);
        TestClock clock;
        MemoryPreferencesStore preferences;
        UpdateDeferralService deferral(preferences, clock);
        // With nothing stored yet, the release is offered.
        QVERIFY(deferral.shouldPromptFor(release(QStringLiteral("1.5.0+40"))));

        deferral.remindLater(release(QStringLiteral("1.5.0+40")), std::chrono::milliseconds(postponedMs));
        QCOMPARE(preferences.getString(QStringLiteral("update_deferred_version_full")).value_or(QString()),
                 QStringLiteral("1.5.0+40"));
        // The stored end is an absolute time, so it has to be compared before the clock advances;
        // afterwards nowMsSinceEpoch() would already include laterMs. The -1 stands in for a
        // missing key.
        QCOMPARE(preferences.getInt(QStringLiteral("update_deferred_until_ms")).value_or(-1),
                 clock.nowMsSinceEpoch() + postponedMs);

        clock.advance(std::chrono::milliseconds(laterMs));
        QCOMPARE(deferral.shouldPromptFor(release(askedFor)), prompts);
    }

    // Without a duration the deferral must still hold after 23 hours, well past the four hours
    // used after a failed silent update.
    void deferralDefaultsToADayAndIsClearedWhole() {
        TestClock clock;
        MemoryPreferencesStore preferences;
        UpdateDeferralService deferral(preferences, clock);
        deferral.remindLater(release(QStringLiteral("1.5.0+40")));
        clock.advance(23h);
        QVERIFY(!deferral.shouldPromptFor(release(QStringLiteral("1.5.0+40"))));
        deferral.clearDeferral();
        // Clearing has to remove both keys, and nothing else may have been written to the store.
        QVERIFY(preferences.values.isEmpty());
        QVERIFY(deferral.shouldPromptFor(release(QStringLiteral("1.5.0+40"))));

        // Half a record (one key lost) postpones nothing.
        deferral.remindLater(release(QStringLiteral("1.5.0+40")));
        // Only the end time is removed; the version key stays behind and must not postpone
        // anything by itself.
        preferences.remove(QStringLiteral("update_deferred_until_ms"));
        QVERIFY(deferral.shouldPromptFor(release(QStringLiteral("1.5.0+40"))));
    }

    void checksumOfFiles_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("seed");
        // With size 0 the fill loop never runs, so the empty seed is harmless; with a larger size
        // it would loop forever.
        QTest::newRow("empty file") << "plain" << qint64(0) << QByteArray("");
        // Quotes and a blank in the folder name must reach the file unchanged.
        QTest::newRow("single quote in the path") << "it's O'Brien's" << qint64(3) << QByteArray("abc");
        // Several read pieces: a file hashed in pieces must give the one-shot digest.
        QTest::newRow("larger than one piece") << "big" << qint64(1024 * 1024 + 17) << QByteArray("0123456789");
    }

    void checksumOfFiles() {
        QFETCH(QString, folder);
        QFETCH(qint64, size);
        QFETCH(QByteArray, seed);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(folder));
        const QString path = QDir(root.path()).filePath(folder + QStringLiteral("/Movola-Setup-1.0.0+2.run"));
        QByteArray bytes;
        // Repeats the seed until the size is reached, then cuts the surplus. For 1048593 bytes the
        // ten-byte seed grows to 1048600, and 7 bytes are dropped.
        while (bytes.size() < size)
            bytes += seed;
        bytes.truncate(size);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes, so that the service, which is given only the path,
        // finds the whole content on disk.
        file.close();

        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        QCOMPARE(test::awaitTask(AppUpdateService::_computeSha256(path)), expected);
        // For "abc" the well-known SHA-256 digest is compared too, so the expectation does not
        // rest on QCryptographicHash alone.
        if (folder == QLatin1String("it's O'Brien's") && size == 3) {
            QCOMPARE(expected, QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        }
    }

    // The failure arrives as an exception through the awaited task.
    void checksumOfAnUnreadableFile() {
        QTemporaryDir root;
        try {
            test::awaitTask(AppUpdateService::_computeSha256(QDir(root.path()).filePath(QStringLiteral("missing.run"))));
            QFAIL("a missing file has no checksum");
        } catch (const std::exception &error) {
            const QString text = QString::fromUtf8(error.what());
            QVERIFY2(text.startsWith(QStringLiteral("Exception: No se pudo calcular SHA256: ")), qPrintable(text));
            // Longer than the prefix alone means that some reason must follow it.
            QVERIFY2(text.size() > QStringLiteral("Exception: No se pudo calcular SHA256: ").size(), qPrintable(text));
        }
    }

    void checksumLeavesTheEventLoopRunning() {
        // The installing dialog's spinner turns on the event loop: while a large installer is
        // read, the loop must go on serving timers.
        QTemporaryDir root;
        const QString path = QDir(root.path()).filePath(QStringLiteral("large.run"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The 64 blocks of 1 MiB make the file large enough for hashing to take noticeable time.
        const QByteArray block(1024 * 1024, 'x');
        for (int i = 0; i < 64; ++i) {
            QCOMPARE(file.write(block), qint64(block.size()));
        }
        file.close();
        int ticks = 0;
        QTimer spinner;
        QObject::connect(&spinner, &QTimer::timeout, [&ticks] { ++ticks; });
        // With an interval of 0 the timer fires on each turn of the event loop, so `ticks` shows
        // whether the loop is turning.
        spinner.start(0);
        bool done = false;
        QString digest;
        // The lambda captures nothing; its arguments live in the coroutine instead. The path is
        // copied, while the digest and the flag are references to locals of this test.
        auto hashing = [](QString file, QString &out, bool &finished) -> QCoro::Task<> {
            out = co_await AppUpdateService::_computeSha256(file);
            finished = true;
        }(path, digest, done);
        // Read after the coroutine has started. Had the hashing finished inside that call, `done`
        // would already be set, the wait below would not need to turn the loop, and the tick count
        // would stay the same.
        const int ticksWhenStarted = ticks;
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY2(ticks > ticksWhenStarted, "no timer ran while the file was hashed");
        // 32 digest bytes make 64 hex digits.
        QCOMPARE(digest.size(), 64);
    }

    // The name comes from the last segment of the address path. When that is empty, a name is
    // built from the full version, here 2.0.0+50.
    void installerFileName_data() {
        QTest::addColumn<QString>("installerUrl");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("last path segment") << "https://updates.example/win/Movola-Setup-2.0.0+50.exe"
                                           << "Movola-Setup-2.0.0+50.exe";
        QTest::newRow("query is not part of the name") << "https://updates.example/get/Movola.run?token=1"
                                                       << "Movola.run";
        QTest::newRow("no path segment") << "https://updates.example"
                                         << "Movola-Setup-2.0.0+50.run";
        // The path ends in a slash, so its last segment is empty and "files" is not used as the
        // name.
        QTest::newRow("folder address") << "https://updates.example/files/"
                                        << "Movola-Setup-2.0.0+50.run";
        // Decoded, the single segment reads a/../../evil. Only the part after the last slash may
        // become the name, or the path would climb out of the updates folder.
        QTest::newRow("encoded slash stays in the folder") << "https://updates.example/a%2F..%2F..%2Fevil"
                                                           << "evil";
    }

    void installerFileName() {
        QFETCH(QString, installerUrl);
        QFETCH(QString, fileName);
        // The collaborators are declared before the service, so they are destroyed after it.
        TestClock clock;
        TempAppPaths paths;
        NoLauncher launcher;
        AppVersionCache versions;
        AppUpdateService updates(clock, paths, launcher, versions, {});
        UpdateMetadata metadata = release(QStringLiteral("2.0.0+50"));
        // Replaces the address set by release(); the version stays and feeds the fallback name.
        metadata.installerUrl = installerUrl;
        const QString path = updates.installerPath(metadata);
        QCOMPARE(QFileInfo(path).fileName(), fileName);
        // The folder is compared separately, so a name that moved the file elsewhere would fail
        // here.
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(paths.tempDir()).filePath(QStringLiteral("Movola/updates")));
    }

    // The columns give what the reading returns, or that it throws, and the full version expected
    // from it.
    void runningVersion_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("full");
        QTest::newRow("as built") << "1.4.2"
                                  << "30" << false << "1.4.2+30";
        QTest::newRow("blanks around") << " 1.4.2 "
                                       << " 30 " << false << "1.4.2+30";
        // An unreadable build number costs only the build, which becomes 0; the version name is
        // kept.
        QTest::newRow("build not a number") << "1.4.2"
                                            << "abc" << false << "1.4.2+0";
        // Without a version name the build is dropped as well: 30 does not survive into "0.0.0+0".
        QTest::newRow("no version name") << ""
                                         << "30" << false << "0.0.0+0";
        QTest::newRow("unreadable") << ""
                                    << "" << true << "0.0.0+0";
    }

    void runningVersion() {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(bool, fails);
        QFETCH(QString, full);
        ConsoleCapture console;
        // The return type is spelled out because a lambda cannot deduce one from the braced list
        // it returns.
        const CurrentVersionInfo info = CurrentVersionInfo::read([&]() -> AppVersionCache::Reading {
            if (fails)
                throw std::runtime_error("package information unavailable");
            return {version, build};
        });
        QCOMPARE(info.full(), full);
        // The warning and its cause must both be printed when the reading throws, and not both
        // otherwise. Comparing with `fails` covers the two directions in one check.
        QCOMPARE(console.contains(QStringLiteral("⚠️ [Updater]")) &&
                     console.contains(QStringLiteral("package information unavailable")),
                 fails);
    }

    // The expected tag is picked at compile time, so each build checks only its own; other
    // platforms report a skip instead of a pass.
    void platformTagOfThisBuild() {
#if defined(Q_OS_LINUX) && defined(Q_PROCESSOR_X86_64)
        QCOMPARE(AppUpdateService::platformTag(), QStringLiteral("linux-x64"));
#elif defined(Q_OS_WIN) && defined(Q_PROCESSOR_X86_64)
        QCOMPARE(AppUpdateService::platformTag(), QStringLiteral("windows-x64"));
#else
        QSKIP("no fixed tag for this platform");
#endif
    }
};

// Creates a QCoreApplication without a GUI, which provides the event loop that the timer and the
// awaited tasks run on.
QTEST_GUILESS_MAIN(TstUpdates)
#include "tst_updates.moc"

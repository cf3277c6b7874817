// Start-up: the start-hidden rule, the order of the entry sequence and where it stops, the
// single-instance lock in-process, and two real `movola` processes contending for it.
#include "app/desktop_bootstrap.h"
#include "app/startup_sequence.h"
#include "console_capture.h"
#include "core/config/build_time_values.h"
#include "core/config/dot_env_loader.h"
#include "core/config/environment_store.h"
#include "core/platform/app_paths.h"
#include "core/platform/clock.h"
#include "core/platform/single_instance_service.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace movola;

namespace {

// Printed by the process that finds the lock taken. The tests expect it from the second program
// and its absence from the third, which takes over a lock left behind.
const QString kSecondInstanceLine =
    "⚠️ [SingleInstance] Segunda instancia detectada en Windows. Esta instancia se cerrará.";
// Printed by the process that holds the lock, not by the one that asks. It must stay absent when
// the request was to quit.
const QString kActivationLine = "🔔 [SingleInstance] Otra instancia pidió mostrar la ventana principal";

// A complete set of values that start-up accepts. The placeholder row of
// environmentFailureEndsStartup_data spoils a single entry of it, so the expected message can name
// just that key.
const QByteArray kValidEnv = "ENVIRONMENT=test\n"
                             "BASE_URL=http://127.0.0.1:9\n"
                             "OAUTH2_URL=$/oauth2/token\n"
                             "INIT_KINETTO_URL=$/init\n"
                             "ORGANIZATIONS_URL=$/organizations\n"
                             "DOCUMENTS_TYPES_URL=$/document-types\n"
                             "WEBVIEW_BASE_URL=http://127.0.0.1:9/break\n"
                             "OAUTH2_CLIENT_ID=client\n"
                             "OAUTH2_CLIENT_SECRET=secret\n"
                             "OAUTH2_SCOPE=scope\n"
                             "X_API_KEY=key\n";

// Sends both folders to one root, so the lock file is found at Movola/movola.instance.lock below
// it and the user's own data folder is not touched.
class TestPaths : public AppPaths {
public:
    explicit TestPaths(QString root) : _root(std::move(root)) {}
    QString localAppDataDir() const override { return _root; }
    QString tempDir() const override { return _root; }

private:
    QString _root;
};

// Creates the parent folders first, since opening a file for writing does not. A failed check
// returns from this helper only, and Qt Test records the failure.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A place to run `movola` from: a copy of the program (so that no environment file near the build
// tree is found), a working directory and a private per-user data folder.
struct ProgramSandbox {
    // Removes the whole tree when the sandbox goes. The tests declare their processes after the
    // sandbox, so those are destroyed first, and QProcess kills a program that is still running at
    // that point.
    QTemporaryDir tmp;
    QString program;
    QString workDir;
    QString dataDir;

    // The folders come before the copy because QFile::copy does not create the target's parent.
    ProgramSandbox() {
        program = tmp.filePath("bin/movola");
        workDir = tmp.filePath("work");
        dataDir = tmp.filePath("appdata");
        QDir().mkpath(tmp.filePath("bin"));
        QDir().mkpath(workDir);
        QDir().mkpath(dataDir);
        QFile::copy(QStringLiteral(MOVOLA_EXECUTABLE), program);
    }

    // Returns without waiting for the program to come up; callers watch its output or its state.
    // Every program started from one sandbox shares dataDir, which is what makes them contend for
    // the same lock.
    std::unique_ptr<QProcess> start(const QStringList &arguments = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOCALAPPDATA", dataDir);
        // Lets the program run where there is no display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(workDir);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(program, arguments);
        return process;
    }
};

// qgetenv gives a null array for an unset variable and an empty, non-null one for a variable set
// to nothing. Testing isNull rather than isEmpty restores each case as it was.
void restoreEnv(const char *name, const QByteArray &saved) {
    if (saved.isNull()) {
        qunsetenv(name);
    } else {
        qputenv(name, saved);
    }
}

// Reading takes the bytes out of the process, so they are collected in the buffer and the whole
// text so far is returned. Without it, a line that arrived in an earlier poll of
// QTRY_VERIFY_WITH_TIMEOUT would be gone at the next one.
QString output(QProcess &process, QString &buffer) {
    buffer += QString::fromUtf8(process.readAllStandardOutput());
    return buffer;
}

} // namespace

class TstStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The store is shared by the
    // whole process, so values loaded by one test would otherwise show up as already initialized
    // in the next.
    void init() { EnvironmentStore::instance().reset(); }

    void startHidden_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("--minimized") << QStringList{"--minimized"} << true;
        // The flag counts at any position, also after arguments that mean nothing to the rule.
        QTest::newRow("--autostart among others") << QStringList{"--verbose", "x", "--autostart"} << true;
        QTest::newRow("letter case") << QStringList{"--Minimized", "--AUTOSTART"} << false;
        // Only the bare flag counts. These two rows and the ones below rule out matching by prefix
        // or by substring.
        QTest::newRow("with a value") << QStringList{"--minimized=true", "--autostart=1"} << false;
        QTest::newRow("single dash") << QStringList{"-minimized"} << false;
        QTest::newRow("part of an argument") << QStringList{"x--autostart"} << false;
    }

    void startHidden() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, hidden);
        QCOMPARE(DesktopBootstrap::startHidden(arguments), hidden);
        // An optional tells a callback that was not called (empty) from one that was told false.
        std::optional<bool> told;
        QCoro::waitFor(DesktopBootstrap::desktopBootstrap(arguments, [&](bool value) -> QCoro::Task<> {
            told = value;
            co_return;
        }));
        QCOMPARE(told, std::optional<bool>(hidden));
    }

    // Each hook appends its name to one list, and two of them also note whether the environment
    // was loaded by then. That places the loading after the window manager and before
    // observability, although it has no hook of its own.
    void sequenceOrder() {
        QTemporaryDir tmp;
        writeFile(tmp.filePath("work/.prod.env"), kValidEnv);
        SystemClock clock;
        TestPaths paths(tmp.filePath("appdata"));
        DotEnvLoader loader(EnvironmentStore::instance(), {tmp.filePath("work"), "", tmp.filePath("work")},
                            BuildTimeValues());
        QStringList steps;
        StartupHooks hooks;
        hooks.initWindowManager = [&]() -> QCoro::Task<> {
            steps << "window manager" + QString(EnvironmentStore::instance().isInitialized() ? " (env)" : "");
            co_return;
        };
        hooks.initTray = [&](bool hidden) -> QCoro::Task<> {
            // The bool is formatted as a number, so a hidden start reads "tray hidden=1".
            steps << QString("tray hidden=%1").arg(hidden);
            co_return;
        };
        hooks.initObservability = [&]() -> QCoro::Task<> {
            steps << "observability" + QString(EnvironmentStore::instance().isInitialized() ? " (env)" : "");
            co_return;
        };
        // The one hook here that is a plain function and not a coroutine; start-up calls it
        // without anything to await.
        hooks.installErrorHooks = [&] { steps << "error hooks"; };
        hooks.startShell = [&]() -> QCoro::Task<> {
            steps << "shell";
            co_return;
        };
        StartupSequence startup(clock, paths, loader, hooks);
        const StartupResult result = QCoro::waitFor(startup.run({"--autostart"}));
        QVERIFY(result.keepRunning);
        // The lock must still be held after run() has returned, because the program goes on
        // running from there.
        QVERIFY(startup.singleInstance().holdsLock());
        QCOMPARE(steps,
                 (QStringList{"window manager", "tray hidden=1", "observability (env)", "error hooks", "shell"}));
        QVERIFY(QFileInfo::exists(tmp.filePath("appdata/Movola/movola.instance.lock")));
    }

    void environmentFailureEndsStartup_data() {
        QTest::addColumn<QByteArray>("envFile"); // empty: no file
        QTest::addColumn<QString>("error");
        QTest::newRow("no file, no build-time values")
            << QByteArray() << "No se encontró .prod.env ni variables via -DMOVOLA_ENV_FILE";
        // Only X_API_KEY is replaced, so the message must end in that one name. A placeholder is
        // treated like a value that is not there.
        QTest::newRow("placeholder") << QByteArray(kValidEnv).replace("X_API_KEY=key", "X_API_KEY=TU_API_KEY")
                                     << "Variables de entorno obligatorias faltantes o inválidas: X_API_KEY";
        // The bytes ff and fe do not occur in valid UTF-8, so the file is refused as text,
        // whatever keys it holds.
        QTest::newRow("not UTF-8") << QByteArray("BASE_URL=\xff\xfe\n") << "no es texto UTF-8 válido";
    }

    // Two failures meet in one run: the window manager's is survived, the environment's is not.
    // The exit code is only required to differ from 0.
    void environmentFailureEndsStartup() {
        QFETCH(QByteArray, envFile);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        QDir().mkpath(tmp.filePath("work"));
        // The empty row leaves the work folder without a file; an empty .prod.env would be a
        // different case.
        if (!envFile.isEmpty()) {
            writeFile(tmp.filePath("work/.prod.env"), envFile);
        }
        SystemClock clock;
        TestPaths paths(tmp.filePath("appdata"));
        DotEnvLoader loader(EnvironmentStore::instance(), {tmp.filePath("work"), "", tmp.filePath("work")},
                            BuildTimeValues());
        QStringList steps;
        StartupHooks hooks;
        hooks.initWindowManager = [&]() -> QCoro::Task<> {
            // A failing window manager is reported and start-up goes on (without the tray).
            steps << "window manager";
            // The co_return below is not reached, but it makes the lambda a coroutine. The
            // exception is therefore kept in the task and thrown where start-up awaits it, not out
            // of the call itself.
            throw std::runtime_error("no display");
            co_return;
        };
        hooks.initTray = [&](bool) -> QCoro::Task<> {
            steps << "tray";
            co_return;
        };
        hooks.initObservability = [&]() -> QCoro::Task<> {
            steps << "observability";
            co_return;
        };
        hooks.startShell = [&]() -> QCoro::Task<> {
            steps << "shell";
            co_return;
        };
        test::ConsoleCapture console;
        StartupSequence startup(clock, paths, loader, hooks);
        const StartupResult result = QCoro::waitFor(startup.run({}));
        QVERIFY(!result.keepRunning);
        QVERIFY(result.exitCode != 0);
        // The tray is left out because the window manager failed; observability and the shell
        // because start-up had ended by then.
        QCOMPARE(steps, QStringList{"window manager"});
        QVERIFY(console.contains("⚠️ [Main] Error al inicializar window manager: no display"));
        // The position is checked before it is used as an index, so a missing line fails with the
        // captured console as its message.
        const int line = console.indexOf("❌ [Main] Error al cargar variables de entorno: ");
        QVERIFY2(line >= 0, qPrintable(console.lines().join('\n')));
        QVERIFY2(console.lines().at(line).contains(error), qPrintable(console.lines().at(line)));
    }

    // The environment is valid here, so start-up gets as far as observability. The hooks not set
    // are simply absent from this run.
    void observabilityFailureEndsStartup() {
        QTemporaryDir tmp;
        writeFile(tmp.filePath("work/.prod.env"), kValidEnv);
        SystemClock clock;
        TestPaths paths(tmp.filePath("appdata"));
        DotEnvLoader loader(EnvironmentStore::instance(), {tmp.filePath("work"), "", tmp.filePath("work")},
                            BuildTimeValues());
        bool shellStarted = false;
        StartupHooks hooks;
        hooks.initObservability = []() -> QCoro::Task<> {
            throw std::runtime_error("preferences store unavailable");
            co_return;
        };
        hooks.startShell = [&]() -> QCoro::Task<> {
            shellStarted = true;
            co_return;
        };
        test::ConsoleCapture console;
        StartupSequence startup(clock, paths, loader, hooks);
        const StartupResult result = QCoro::waitFor(startup.run({}));
        QVERIFY(!result.keepRunning);
        QVERIFY(result.exitCode != 0);
        QVERIFY(!shellStarted);
        // The failure must be reported as its own, not under the message for the environment,
        // which had already loaded.
        QVERIFY(!console.contains("Error al cargar variables de entorno"));
        QVERIFY(console.contains("preferences store unavailable"));
    }

    // Asking again through the same service succeeds, while a second service in the same process
    // is refused. The lock therefore belongs to the service object and not to the process as a
    // whole.
    void lockIsHeldOncePerProcess() {
        QTemporaryDir tmp;
        SystemClock clock;
        TestPaths paths(tmp.path());
        SingleInstanceService service(clock, paths);
        QVERIFY(QCoro::waitFor(service.acquire()));
        QVERIFY(QCoro::waitFor(service.acquire()));
        QCOMPARE(service.lockFilePath(), tmp.filePath("Movola/movola.instance.lock"));
        // Masking with the two bits for other users must leave nothing: they may neither list the
        // folder nor write to it.
        QCOMPARE(QFileInfo(tmp.filePath("Movola")).permissions() & (QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());

        // Another holder in this same process stands for a second instance, and can reach the first.
        SingleInstanceService second(clock, paths);
        QVERIFY(!QCoro::waitFor(second.acquire()));
        // The spy has to exist before the request, since it counts only what is emitted from then
        // on. Holder and requester share this thread, so the wait has to keep the event loop
        // running for the signal to arrive.
        QSignalSpy activations(&service, &SingleInstanceService::activationRequested);
        QVERIFY(QCoro::waitFor(second.requestActivation()));
        QCOMPARE(activations.count(), 1);

        // The installer's request is its own signal, not an activation.
        QSignalSpy quits(&service, &SingleInstanceService::quitRequested);
        // The first service keeps the lock throughout, so the wait runs out after 300 ms and
        // answers false.
        QVERIFY(!QCoro::waitFor(second.waitUntilReleased(std::chrono::milliseconds(300))));
        QVERIFY(QCoro::waitFor(second.requestQuit()));
        QCOMPARE(quits.count(), 1);
        QCOMPARE(activations.count(), 1);
    }

    // Uses the real AppPaths, so the folder comes from the environment variables. They are saved
    // first and changed for this one process only.
    void lockFolderFromEnvironment() {
        QTemporaryDir tmp;
        const QByteArray savedLocal = qgetenv("LOCALAPPDATA");
        const QByteArray savedXdg = qgetenv("XDG_DATA_HOME");
        qunsetenv("LOCALAPPDATA");
        qputenv("XDG_DATA_HOME", tmp.filePath("xdg").toUtf8());
        SystemClock clock;
        AppPaths paths;
        SingleInstanceService service(clock, paths);
        const bool acquired = QCoro::waitFor(service.acquire());
        const QString withoutLocalAppData = service.lockFilePath();
        qputenv("LOCALAPPDATA", tmp.filePath("local").toUtf8());
        // The same service now gives another path, so the path is worked out at each call and not
        // remembered from acquire(). Both variables are set at this point, which shows that
        // LOCALAPPDATA goes before XDG_DATA_HOME.
        const QString withLocalAppData = service.lockFilePath();
        // Restored before the first check, because a failing QVERIFY returns at once and would
        // leave the changed values to the tests that follow.
        restoreEnv("LOCALAPPDATA", savedLocal);
        restoreEnv("XDG_DATA_HOME", savedXdg);
        QVERIFY(acquired);
        QCOMPARE(withoutLocalAppData, tmp.filePath("xdg/Movola/movola.instance.lock"));
        QCOMPARE(withLocalAppData, tmp.filePath("local/Movola/movola.instance.lock"));
    }

    // The root is a regular file, so no Movola folder can be made below it. acquire() answers true
    // all the same, meaning that the program may go on; only holdsLock() tells whether there
    // really is a lock.
    void unusableLockFolderGoesOn() {
        QTemporaryDir tmp;
        writeFile(tmp.filePath("not-a-folder"), "x");
        SystemClock clock;
        TestPaths paths(tmp.filePath("not-a-folder"));
        test::ConsoleCapture console;
        SingleInstanceService service(clock, paths);
        QVERIFY(QCoro::waitFor(service.acquire()));
        QVERIFY(!service.holdsLock());
        QCOMPARE(console.lines().size(), 1);
        QVERIFY2(console.lines().first().startsWith("⚠️ [SingleInstance] Error inesperado en lock (code=null): "),
                 qPrintable(console.lines().first()));
        QVERIFY(console.lines().first().endsWith(". Se continuará sin bloqueo exclusivo."));
    }

    void leftoverLockFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("taken");
        // Written by a process that is gone (its pid cannot exist).
        QTest::newRow("owner gone") << QByteArray("2147483646\nmovola\n\n") << 3600 << true;
        // An hour-old file without an owner's pid is taken over. The last row has the same content
        // but no age and is refused, so age decides when the content names nobody.
        QTest::newRow("empty, old") << QByteArray() << 3600 << true;
        // The length is given because the content starts with a zero byte: two raw bytes and the
        // eight of " garbage" make 10.
        QTest::newRow("garbage, old") << QByteArray("\x00\xff garbage", 10) << 3600 << true;
        // Its owner may be writing it right now.
        QTest::newRow("empty, just created") << QByteArray() << 0 << false;
    }

    void leftoverLockFiles() {
        QFETCH(QByteArray, content);
        QFETCH(int, ageSeconds);
        QFETCH(bool, taken);
        QTemporaryDir tmp;
        const QString lockPath = tmp.filePath("Movola/movola.instance.lock");
        writeFile(lockPath, content);
        QFile file(lockPath);
        // ReadWrite keeps the content just written, and the file has to be open for its time to be
        // set. The age is subtracted from now, so 3600 gives a file one hour old and 0 a fresh
        // one.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
        file.close();
        SystemClock clock;
        TestPaths paths(tmp.path());
        SingleInstanceService service(clock, paths);
        QCOMPARE(QCoro::waitFor(service.acquire()), taken);
        QCOMPARE(service.holdsLock(), taken);
    }

    void twoProcessesContendForTheLock() {
        ProgramSandbox sandbox;
        writeFile(sandbox.workDir + "/.prod.env", kValidEnv);

        QString firstOut;
        auto first = sandbox.start({"--minimized"});
        // This line comes after the lock is taken, since a refused instance ends before loading
        // the environment. Waiting for it settles which program is first; without the wait, either
        // could win.
        QTRY_VERIFY_WITH_TIMEOUT(output(*first, firstOut).contains("✅ [Main] Variables cargadas desde archivo: "),
                                 20000);

        QString secondOut;
        auto second = sandbox.start();
        // The macro keeps the event loop running while it polls, which QProcess needs to notice
        // that the program has ended.
        QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 20000);
        output(*second, secondOut);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY2(secondOut.contains(kSecondInstanceLine), qPrintable(secondOut));
        // It ends before it loads the environment.
        QVERIFY(!secondOut.contains("Variables cargadas"));

        // The request crosses from one process to the other, so the line may still be on its way
        // when the second has ended.
        QTRY_VERIFY_WITH_TIMEOUT(output(*first, firstOut).contains(kActivationLine), 10000);
        QCOMPARE(first->state(), QProcess::Running);

        // A first instance that dies without cleaning up leaves the lock to the next one.
        first->kill();
        QVERIFY(first->waitForFinished(10000));
        QString thirdOut;
        auto third = sandbox.start();
        QTRY_VERIFY_WITH_TIMEOUT(output(*third, thirdOut).contains("✅ [Main] Variables cargadas desde archivo: "),
                                 20000);
        // Loading the environment already shows that the third got past the lock; this rules out
        // that it took itself for a second instance.
        QVERIFY(!thirdOut.contains(kSecondInstanceLine));
        QVERIFY(QFileInfo::exists(sandbox.dataDir + "/Movola/movola.instance.lock"));
        third->terminate();
        QVERIFY(third->waitForFinished(10000));
    }

    // What an update's installer does before it replaces the program: ask the running one to quit
    // and wait for its end.
    void installerClosesTheRunningProgram() {
        ProgramSandbox sandbox;
        writeFile(sandbox.workDir + "/.prod.env", kValidEnv);

        QString idleOut;
        // With nothing running, the request has nobody to reach. The program says so with exit
        // code 3, which keeps this case apart from 0, a running instance that was closed.
        auto idle = sandbox.start({"--close-running-instance"});
        QTRY_VERIFY_WITH_TIMEOUT(idle->state() == QProcess::NotRunning, 20000);
        QCOMPARE(idle->exitStatus(), QProcess::NormalExit);
        QCOMPARE(idle->exitCode(), 3);
        QVERIFY2(!output(*idle, idleOut).contains("Variables cargadas"), qPrintable(idleOut));

        QString runningOut;
        auto running = sandbox.start({"--autostart"});
        // The lock must be held before the closer starts, or the closer would find nothing to
        // close and end with 3, as above.
        QTRY_VERIFY_WITH_TIMEOUT(output(*running, runningOut).contains("✅ [Main] Variables cargadas desde archivo: "),
                                 20000);
        QString closerOut;
        auto closer = sandbox.start({"--close-running-instance"});
        // The closer's run includes waiting for the other program to shut down, so its limit is
        // above the 20 seconds used elsewhere.
        QTRY_VERIFY_WITH_TIMEOUT(closer->state() == QProcess::NotRunning, 40000);
        output(*closer, closerOut);
        QCOMPARE(closer->exitCode(), 0);
        QVERIFY2(closerOut.contains("✅ [SingleInstance] La instancia en ejecución se cerró"), qPrintable(closerOut));
        // By the time the closer reports, the program has ended, and with code 0.
        QVERIFY(running->state() == QProcess::NotRunning || running->waitForFinished(1000));
        // A normal exit with 0 shows that the program ended by itself on request and was not
        // killed.
        QCOMPARE(running->exitStatus(), QProcess::NormalExit);
        QCOMPARE(running->exitCode(), 0);
        QVERIFY2(output(*running, runningOut).contains("🔔 [SingleInstance] El instalador pidió cerrar la aplicación"),
                 qPrintable(runningOut));
        // A request to quit must not bring up the main window on the way out.
        QVERIFY(!runningOut.contains(kActivationLine));
    }

    void missingEnvironmentEndsTheProgram() {
        // Values compiled into the program would stand in for the missing file, and start-up would
        // then not fail as this test expects.
        if (!BuildTimeValues::compiled().isEmpty()) {
            QSKIP("this build carries build-time environment values");
        }
        ProgramSandbox sandbox;
        // No .prod.env is written into this sandbox, and the program is a copy outside the build
        // tree, so the search finds no file.
        auto process = sandbox.start();
        QTRY_VERIFY_WITH_TIMEOUT(process->state() == QProcess::NotRunning, 20000);
        QString out;
        output(*process, out);
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY(process->exitCode() != 0);
        QVERIFY2(out.contains("❌ [Main] Error al cargar variables de entorno: No se encontró .prod.env ni variables "
                              "via -DMOVOLA_ENV_FILE"),
                 qPrintable(out));
    }
};

// The test itself needs no display; the programs it starts get their platform from
// ProgramSandbox::start.
QTEST_GUILESS_MAIN(TstStartup)
#include "tst_startup.moc"

// movola as a person runs it, in the test session: started hidden in the tray, asked for by a
// second start, and ended from the tray's "Salir" while a break window is open.
#include "platform_sim_process.h"

#include "core/platform/keychain_secure_store.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace movola;
using movola::test::PlatformSimProcess;

namespace {

const QStringList kBootstrapLines = {
    "🖥️ [Bootstrap] Inicializando aplicación de escritorio...",
    "✅ [Bootstrap] Listeners configurados correctamente",
    "✅ [Bootstrap] Ícono de bandeja configurado correctamente",
    "✅ [Bootstrap] Menú contextual configurado dinámicamente",
    "🔍 [Bootstrap] Busca el ícono en el menú de desbordamiento de la bandeja (flecha ^)",
    "🖱️ [Bootstrap] Haz clic derecho en el ícono para ver el menú contextual",
    "✅ [Bootstrap] Aplicación de escritorio inicializada",
};

// Runs a command and returns its standard output (empty on failure).
QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Visible X11 windows of the program named `name`, or with that title.
QStringList visibleWindows(const QStringList &how) {
    return run("xdotool", QStringList{"search", "--onlyvisible"} + how).split('\n', Qt::SkipEmptyParts);
}

// The pids of running processes whose command line starts with `executable`.
QList<qint64> processesOf(const QString &executable) {
    QList<qint64> pids;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) {
            continue;
        }
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(executable.toUtf8())) {
            pids << pid;
        }
    }
    return pids;
}

// A place to run movola from: copies of the two programs, a working folder with the simulator's
// .prod.env, and a private per-user data folder. The database and the keychain are the test
// session's.
struct Sandbox {
    QTemporaryDir tmp;
    QString program = tmp.filePath("bin/movola");
    QString host = tmp.filePath("bin/movola-break-window");
    QString workDir = tmp.filePath("work");
    QString dataDir = tmp.filePath("appdata");

    bool prepare(const PlatformSimProcess &sim) {
        for (const QString &dir : {tmp.filePath("bin"), workDir, dataDir}) {
            QDir().mkpath(dir);
        }
        return QFile::copy(MOVOLA_EXECUTABLE, program) && QFile::copy(MOVOLA_BREAK_WINDOW_EXE, host) &&
               sim.writeEnvFile(workDir + "/.prod.env");
    }

    std::unique_ptr<QProcess> start(const QStringList &arguments) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOCALAPPDATA", dataDir);
        env.remove("QT_QPA_PLATFORM");
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(workDir);
        process->start(program, arguments);
        return process;
    }
};

struct Output {
    QProcess &process;
    QString text;
    const QString &read() {
        text += QString::fromUtf8(process.readAllStandardOutput());
        return text;
    }
};

// The tokens of a login at the simulator, as the program keeps them after a login.
bool storeSimulatorSession(PlatformSimProcess &sim, QString *error) {
    const auto path = [](const QString &address) { return QUrl(address).path(); };
    const auto field = [](const QString &value) { return QUrl::toPercentEncoding(value); };
    const QByteArray form = "grant_type=client_credentials&client_id=" + field(sim.env("OAUTH2_CLIENT_ID")) +
                            "&client_secret=" + field(sim.env("OAUTH2_CLIENT_SECRET")) +
                            "&scope=" + field(sim.env("OAUTH2_SCOPE"));
    const auto token = sim.post(path(sim.env("OAUTH2_URL")), form, "application/x-www-form-urlencoded");
    const QString clientToken = QJsonDocument::fromJson(token.body).object().value("access_token").toString();
    const QJsonObject body{{"organizationId", PlatformSimProcess::demoOrganizationId},
                           {"documentType", PlatformSimProcess::demoDocumentType},
                           {"documentNumber", PlatformSimProcess::demoDocumentNumber}};
    const auto login = sim.post(path(sim.env("INIT_KINETTO_URL")), QJsonDocument(body).toJson(QJsonDocument::Compact),
                                "application/json",
                                {{"Authorization", "Bearer " + clientToken.toLatin1()},
                                 {"x-norvane-platform", "windows-kinetto-web"},
                                 {"x-norvane-timezone-diff", "-5"}});
    const QJsonObject tokens = QJsonDocument::fromJson(login.body).object();
    KeychainSecureStore store;
    bool ok = true;
    for (const auto &[key, member] : {std::pair{"access_token", "accessToken"}, std::pair{"id_token", "idToken"},
                                      std::pair{"refresh_token", "refreshToken"}}) {
        const QString value = tokens.value(member).toString();
        ok = ok && !value.isEmpty();
        QCoro::waitFor(store.write(key, value));
    }
    if (!ok) {
        *error = QString("no tokens from the simulator: %1 / %2").arg(token.status).arg(login.status);
    }
    return ok;
}

void forgetSession() {
    KeychainSecureStore store;
    for (const char *key : {"access_token", "id_token", "refresh_token"}) {
        QCoro::waitFor(store.remove(key));
    }
}

} // namespace

class TstShellProcess : public QObject {
    Q_OBJECT

    PlatformSimProcess _sim;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!run("xdotool", {"version"}).isEmpty(), "xdotool drives the tray in these tests");
        QVERIFY2(_sim.start(), qPrintable(_sim.errorString()));
        // No break of today falls due while a test runs.
        QVERIFY(_sim.setSettings(QJsonObject{{"windowStart", "00:00"}, {"windowEnd", "00:01"}}));
    }

    void cleanup() { forgetSession(); }

    // Started hidden: the bootstrap lines, no window on screen, and the program keeps running. A
    // second start brings the first one's window up and ends with 0.
    void autostartThenASecondStart() {
        Sandbox sandbox;
        QVERIFY(sandbox.prepare(_sim));
        auto first = sandbox.start({"--autostart"});
        Output out{*first};
        QTRY_VERIFY_WITH_TIMEOUT(out.read().contains("✅ [AppInitializer] Mostrando aplicación principal"), 30000);
        qsizetype from = 0;
        for (const QString &line : kBootstrapLines) {
            const qsizetype at = out.text.indexOf(line, from);
            QVERIFY2(at >= 0, qPrintable("missing in order: " + line + "\n" + out.text));
            from = at + line.size();
        }
        QVERIFY(out.text.contains("✅ [DatabaseProvider] Base de datos inicializada"));
        QVERIFY(out.text.contains("🔍 [App] Construyendo aplicación..."));
        QTest::qWait(1000);
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(visibleWindows({"--name", "^Brisavel$"}).isEmpty());

        auto second = sandbox.start({});
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindows({"--name", "^Brisavel$"}).isEmpty(), 15000);
        QCOMPARE(first->state(), QProcess::Running);

        first->terminate();
        QVERIFY(first->waitForFinished(15000));
    }

    // "Salir" from the tray ends the program with 0 while a break window is open, and takes the
    // break window's host with it.
    void exitFromTheTrayWithABreakWindowOpen() {
        QString error;
        QVERIFY2(storeSimulatorSession(_sim, &error), qPrintable(error));
        Sandbox sandbox;
        QVERIFY(sandbox.prepare(_sim));
        auto program = sandbox.start({"--autostart"});
        Output out{*program};
        QTRY_VERIFY_WITH_TIMEOUT(out.read().contains("✅ [AppInitializer] Mostrando aplicación principal"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(out.read().contains("Menú del tray: mostrando opciones completas (logueado)"), 15000);

        // The tray icon is the program's one visible window while it sits in the tray.
        QStringList icons;
        QTRY_VERIFY_WITH_TIMEOUT(!(icons = visibleWindows({"--class", "movola"})).isEmpty(), 15000);
        const QString icon = icons.first();
        run("xdotool", {"mousemove", "--window", icon, "4", "4", "click", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(out.read().contains("✅ [WindowService] WebView abierto desde la bandeja"), 60000);
        QCOMPARE(processesOf(sandbox.host).size(), 1);

        // Right click, then the menu's last entry.
        run("xdotool", {"mousemove", "--window", icon, "4", "4", "click", "3"});
        QTRY_VERIFY_WITH_TIMEOUT(out.read().contains("🖱️ [Bootstrap] Click derecho en ícono de bandeja"), 10000);
        QTest::qWait(500);
        run("xdotool", {"key", "Up", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(program->state() == QProcess::NotRunning, 30000);
        out.read();
        QVERIFY2(out.text.contains("📋 [Bootstrap] Click en menú de bandeja: exit"), qPrintable(out.text));
        QVERIFY(out.text.contains("🚪 [Bootstrap] Cerrando aplicación..."));
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(processesOf(sandbox.host).isEmpty(), 15000);
    }
};

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    TstShellProcess tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_shell_process.moc"

// scripts/demo.sh with a short lifetime for movola: it starts the simulator, writes a .prod.env
// that movola finds, prints the demo login, and leaves nothing running when movola ends.
#include "platform_sim_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

using movola::test::PlatformSimProcess;

// Both cases run the script through bash as a child process. MOVOLA_SOURCE_DIR has to be set so
// that the script is found, and the first case also hands MOVOLA_BINARY_DIR on as the build
// directory. That case draws its evidence from the printed output, the demo directory and the
// process table.
class TestDemoScript : public QObject {
    Q_OBJECT

private slots:
    void demoStartsAndStopsCleanly() {
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const QString demoDir = QDir(temporary.path()).filePath(QStringLiteral("demo"));

        QProcess demo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MOVOLA_DEMO_SECONDS"), QStringLiteral("4"));
        environment.insert(QStringLiteral("MOVOLA_DEMO_SKIP_BUILD"), QStringLiteral("1"));
        environment.insert(QStringLiteral("MOVOLA_DEMO_BUILD_DIR"), qEnvironmentVariable("MOVOLA_BINARY_DIR"));
        environment.insert(QStringLiteral("MOVOLA_DEMO_DIR"), demoDir);
        // A home of its own: the single-instance lock and the user's data of a movola that another
        // test runs at the same time stay out of the way.
        const QString home = QDir(temporary.path()).filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.local/share")));
        environment.insert(QStringLiteral("HOME"), home);
        // Set explicitly, because an inherited XDG_DATA_HOME would win over the new HOME and lead
        // back to the real user's data.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.remove(QStringLiteral("LOCALAPPDATA"));
        demo.setProcessEnvironment(environment);
        // One stream holds stdout and stderr, so the checks below find a line whichever of the two
        // it was written to, and a failure prints the whole story.
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(QStringLiteral("bash"),
                   {QDir(qEnvironmentVariable("MOVOLA_SOURCE_DIR")).filePath(QStringLiteral("scripts/demo.sh"))});
        QVERIFY(demo.waitForStarted());
        // The limit covers start, the 4 seconds of lifetime and the shutdown. On a timeout this
        // returns false and the case ends here.
        QVERIFY(demo.waitForFinished(90000));
        const QString output = QString::fromUtf8(demo.readAll());
        // Checked before the exit code, which means something only after a normal exit.
        QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
        QVERIFY2(demo.exitCode() == 0, qPrintable(output));

        // The demo login of the simulator's table.
        for (const QString &line :
             {QStringLiteral("Document type:    ") + QLatin1String(PlatformSimProcess::demoDocumentType),
              QStringLiteral("Document number:  ") + QLatin1String(PlatformSimProcess::demoDocumentNumber),
              QStringLiteral("Organisation:     %1 (%2)")
                  .arg(QLatin1String(PlatformSimProcess::demoOrganizationName),
                       QLatin1String(PlatformSimProcess::demoOrganizationId))})
            QVERIFY2(output.contains(line), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("demo: platform simulator stopped")), qPrintable(output));

        // movola found the file the demo wrote in its working directory.
        const QString envFile = QDir(demoDir).filePath(QStringLiteral(".prod.env"));
        const auto loaded =
            QRegularExpression(QStringLiteral("Variables cargadas desde archivo: (\\S+)")).match(output);
        QVERIFY2(loaded.hasMatch(), qPrintable(output));
        // Canonical paths are compared because the temporary directory may be reached through a
        // symbolic link, which gives one file two spellings.
        QCOMPARE(QFileInfo(loaded.captured(1)).canonicalFilePath(), QFileInfo(envFile).canonicalFilePath());

        const auto match =
            QRegularExpression(QStringLiteral("Platform simulator: (http://127\\.0\\.0\\.1:(\\d+)) \\(pid (\\d+)"))
                .match(output);
        QVERIFY2(match.hasMatch(), qPrintable(output));
        const QString baseUrl = match.captured(1);

        QFile file(envFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Masks out everything but the read bits of group and others: mode 0600 leaves no flag,
        // 0644 would leave both and fail.
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        const QString text = QString::fromUtf8(file.readAll());
        // The newline in front ties each key to the start of a line. Without it
        // "WEBVIEW_BASE_URL=" would also satisfy the search for BASE_URL.
        for (const char *key : {"ENVIRONMENT", "BASE_URL", "OAUTH2_URL", "INIT_KINETTO_URL", "ORGANIZATIONS_URL",
                                "DOCUMENTS_TYPES_URL", "WEBVIEW_BASE_URL", "OAUTH2_CLIENT_ID", "OAUTH2_CLIENT_SECRET",
                                "OAUTH2_SCOPE", "X_API_KEY", "UPDATE_METADATA_URL", "DD_API_KEY", "DD_INTAKE_URL"})
            QVERIFY2(text.contains(QLatin1Char('\n') + QLatin1String(key) + QLatin1Char('=')), key);
        // The closing newline makes the value match in full, so port 4012 is not taken for 40123.
        QVERIFY(text.contains(QStringLiteral("\nBASE_URL=") + baseUrl + QLatin1Char('\n')));
        // The simulator's own output (with the secrets) does not stay behind.
        QVERIFY(!QFile::exists(QDir(demoDir).filePath(QStringLiteral("platform-sim.out"))));

        // Nothing listens any more, and the simulator process is gone.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(match.captured(2).toUInt()));
        QVERIFY(!socket.waitForConnected(2000));
#ifdef Q_OS_UNIX
        // Signal 0 delivers nothing and only asks whether the process exists. ESRCH means there is
        // none, while EPERM would mean that it lives on under another user.
        QCOMPARE(::kill(static_cast<pid_t>(match.captured(3).toLongLong()), 0), -1);
        QCOMPARE(errno, ESRCH);
#endif
    }

    // A lifetime that is not a number has to end the script with exit code 2, well before the 20
    // second limit.
    void badLifetimeIsRefused() {
        QProcess demo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MOVOLA_DEMO_SECONDS"), QStringLiteral("soon"));
        environment.insert(QStringLiteral("MOVOLA_DEMO_SKIP_BUILD"), QStringLiteral("1"));
        demo.setProcessEnvironment(environment);
        demo.start(QStringLiteral("bash"),
                   {QDir(qEnvironmentVariable("MOVOLA_SOURCE_DIR")).filePath(QStringLiteral("scripts/demo.sh"))});
        QVERIFY(demo.waitForFinished(20000));
        QCOMPARE(demo.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(TestDemoScript)
#include "tst_demo_script.moc"

// A process that dies of a fatal Qt message, std::terminate or a fatal signal leaves its crash
// report in a file; the next start ships it to the log intake and removes it. The crashing
// processes are real children with the program's handlers installed.
#include "core/observability/crash_report_file.h"
#include "core/observability/stored_crash_report.h"
#include "platform_sim_process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace movola;
using movola::test::PlatformSimProcess;

namespace {

// A folder that doesn't exist gives an empty list, so the tests can also call this when no report
// was ever written.
QStringList reportFiles(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral("*.report")}, QDir::Files, QDir::Name);
}

// Flattens the posted batches into one list in the order of their arrival, so a test can count
// events without caring how they were grouped into posts.
QJsonArray receivedEvents(PlatformSimProcess &sim) {
    QJsonArray events;
    for (const auto batch : sim.logBatches()) {
        for (const auto event : batch.toArray()) {
            events.append(event);
        }
    }
    return events;
}

} // namespace

// Each test takes a fresh temporary folder and lets one child die in it through runChild().
// shipFrom() then runs a second child on the same folder in the role of the next start. The
// simulated intake shows what was sent, the folder what was kept.
class TstCrashReports : public QObject {
    Q_OBJECT

private:
    // One simulator serves the whole class: initTestCase() starts it once, and the children reach
    // it through the key and address that childEnvironment() passes on.
    PlatformSimProcess _sim;

    // Starts from the environment of the test run, so the child still finds its libraries and
    // search paths, and changes only the shipping settings.
    QProcessEnvironment childEnvironment(bool shipping = true) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (shipping) {
            env.insert(QStringLiteral("DD_API_KEY"), _sim.env(QStringLiteral("DD_API_KEY")));
            env.insert(QStringLiteral("DD_INTAKE_URL"), _sim.env(QStringLiteral("DD_INTAKE_URL")));
            env.insert(QStringLiteral("DD_ENV"), QStringLiteral("test"));
        } else {
            // A key inherited from the shell that runs the tests would turn shipping on in the
            // child, so leaving it unset here is not enough.
            env.remove(QStringLiteral("DD_API_KEY"));
        }
        return env;
    }

    // Runs the child to its end; its standard output.
    QByteArray runChild(const QString &mode, const QString &folder, QProcess::ExitStatus *status = nullptr,
                        int *code = nullptr, bool shipping = true) {
        QProcess child;
        child.setProcessEnvironment(childEnvironment(shipping));
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(CRASH_CHILD), {mode, folder});
        // A child that fails to start or hangs is killed and gives empty output, with `status` and
        // `code` left as the caller set them.
        if (!child.waitForStarted(30000) || !child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            return {};
        }
        if (status) {
            *status = child.exitStatus();
        }
        if (code) {
            *code = child.exitCode();
        }
        return child.readAllStandardOutput();
    }

    // Ships what `folder` holds, as the next start does; the number the intake accepted.
    int shipFrom(const QString &folder) {
        const QByteArray output = runChild(QStringLiteral("ship"), folder);
        const qsizetype at = output.indexOf("shipped=");
        // -1 means that the child never printed its count, which no expected value matches; 0
        // means that it ran and shipped nothing. The 8 is the length of "shipped=", so "shipped=1"
        // followed by a line end gives 1.
        return at < 0 ? -1 : output.mid(at + 8).trimmed().toInt();
    }

private slots:
    void initTestCase() { QVERIFY2(_sim.start(), qPrintable(_sim.errorString())); }

    // Runs before every test function and every data row. The exact event counts below depend on
    // starting from an empty intake.
    void init() { QVERIFY(_sim.reset()); }

    // `signal` is what the process finally dies of, `message` what the report must say. The two
    // differ for std::terminate and qFatal: both end in SIGABRT, but the report must name the
    // first cause and not "Fatal signal 6". `stackFromHandler` marks the rows whose stack must
    // name the crashing program.
    void fatalEndLeavesReportThatNextStartShips_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("stackFromHandler");

        QTest::newRow("abort") << "abort" << SIGABRT << "platform"
                               << "Fatal signal 6 (SIGABRT)" << true;
        QTest::newRow("segfault") << "segfault" << SIGSEGV << "platform"
                                  << "Fatal signal 11 (SIGSEGV)" << true;
        QTest::newRow("terminate") << "terminate" << SIGABRT << "platform"
                                   << "terminate called without an active exception" << false;
        QTest::newRow("fatal Qt message") << "qfatal" << SIGABRT << "quillon_framework"
                                          << "layout engine gave up" << false;
    }

    void fatalEndLeavesReportThatNextStartShips() {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, stackFromHandler);
        QTemporaryDir home;
        const QString folder = CrashReportFile::folderUnder(home.path());

        // Starts as a normal exit, so a child that never ran fails the comparison below instead of
        // passing by chance.
        QProcess::ExitStatus status = QProcess::NormalExit;
        int code = 0;
        runChild(mode, folder, &status, &code);
        // Still a death by the signal, not a tidy exit.
        QCOMPARE(status, QProcess::CrashExit);
        // After a death by signal QProcess gives the signal number as the exit code, 6 for the
        // abort row and 11 for the segfault row.
        QCOMPARE(code, signal);
        // The dying process sends nothing itself; it only leaves the file.
        QVERIFY(receivedEvents(_sim).isEmpty());

        // Exactly one file, also where one fatal path runs into another: std::terminate goes on to
        // abort, and that second step must not leave a report of its own.
        const QStringList files = reportFiles(folder);
        QCOMPARE(files.size(), 1);
        const QString path = QDir(folder).filePath(files.first());
        // Owner-only: nothing for the group or others.
        constexpr int groupAndOthers = 0x0077;
        // In Qt's permission flags the last two hex digits are the group (0x0070) and the others
        // (0x0007), so the mask covers read, write and execute for both.
        QCOMPARE(int(QFile::permissions(path) & groupAndOthers), 0);
        QCOMPARE(int(QFile::permissions(folder) & groupAndOthers), 0);
        QVERIFY(QFile::permissions(path).testFlags(QFile::ReadOwner | QFile::WriteOwner));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto report = StoredCrashReport::parse(file.readAll());
        QVERIFY(report);
        QCOMPARE(report->kind, kind);
        QCOMPARE(report->message, message);
        QVERIFY(report->capturedAtUtc);
        // The capture time may be up to ten minutes from now in either direction, which leaves
        // room for a slow machine but catches a wrong unit or a time that was never set.
        QVERIFY(qAbs(report->capturedAtUtc->secsTo(QDateTime::currentDateTimeUtc())) < 600);
        // The frames of the crashing code: the handler's own backtrace, or the handler's text.
        QVERIFY2(!report->stack.isEmpty(), qPrintable(report->stack));
        if (stackFromHandler) {
            QVERIFY2(report->stack.contains(QStringLiteral("crash_child")), qPrintable(report->stack));
        }
        // The session as it was when the process died, not as it was when the handlers went in.
        QVERIFY(report->diagnostics);
        QCOMPARE((*report->diagnostics)["session"]["user_id"], "user-4711");

        // A separate process does the shipping, so all it knows of the crash comes from the file.
        QCOMPARE(shipFrom(folder), 1);
        QVERIFY(reportFiles(folder).isEmpty());
        const QJsonArray events = receivedEvents(_sim);
        QCOMPARE(events.size(), 1);
        const QJsonObject event = events.first().toObject();
        QCOMPARE(event.value("message").toString(), QStringLiteral("crash[") + kind + QStringLiteral("]: ") + message);
        QCOMPARE(event.value("status").toString(), QStringLiteral("error"));
        QVERIFY(event.value("ddtags").toString().split(',').contains(QStringLiteral("crash_report:true")));
        const QJsonObject diagnostics = event.value("crash_diagnostics").toObject();
        // The seven sections are the capture time, app, runtime, os, device, session and error;
        // tst_log_shipping.cpp checks their names and order.
        QCOMPARE(diagnostics.keys().size(), 7);
        QCOMPARE(diagnostics.value("error").toObject().value("kind").toString(), kind);
        QCOMPARE(diagnostics.value("session").toObject().value("user_id").toString(), QStringLiteral("user-4711"));
        // The event carries the time of the crash and not the time of shipping, which may be much
        // later.
        QCOMPARE(diagnostics.value("captured_at_utc").toString(), report->capturedAtUtc->toString(Qt::ISODateWithMs));

        // Shipped once only.
        QCOMPARE(shipFrom(folder), 0);
        QCOMPARE(receivedEvents(_sim).size(), 1);
    }

    // A report is removed only once the intake has accepted it. The refused attempt counts as 0
    // shipped and leaves the file, and the next start sends it exactly once.
    void refusedReportStaysForTheNextStart() {
        QTemporaryDir home;
        const QString folder = CrashReportFile::folderUnder(home.path());
        runChild(QStringLiteral("abort"), folder);
        QCOMPARE(reportFiles(folder).size(), 1);

        QVERIFY(_sim.setScenario(QStringLiteral("logs-forbidden")));
        QCOMPARE(shipFrom(folder), 0);
        QCOMPARE(reportFiles(folder).size(), 1);

        QVERIFY(_sim.setScenario(QStringLiteral("default")));
        QCOMPARE(shipFrom(folder), 1);
        QVERIFY(reportFiles(folder).isEmpty());
        QCOMPARE(receivedEvents(_sim).size(), 1);
    }

    // With no API key the process still dies of its signal, but no report is left behind, since
    // nothing would ever ship it.
    void withoutShippingNoReportIsWritten() {
        QTemporaryDir home;
        const QString folder = CrashReportFile::folderUnder(home.path());
        QProcess::ExitStatus status = QProcess::NormalExit;
        runChild(QStringLiteral("segfault"), folder, &status, nullptr, false);
        QCOMPARE(status, QProcess::CrashExit);
        QVERIFY(reportFiles(folder).isEmpty());
    }

    // The rows run from content that can't be used at all to reports that lost only their end. A
    // first line with the format name and a known kind are enough for a report to be sent;
    // whatever else is readable goes with it.
    void damagedReportIsShippedAsFarAsReadable_data() {
        QTest::addColumn<QByteArray>("content");
        // Empty: the file is dropped without sending.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stack");

        // The literal is split because a hex escape takes in every hex digit that follows, and the
        // E would become part of it. The content has a valid kind line but not the expected first
        // line, so it is dropped.
        QTest::newRow("not a report") << QByteArray("\x7f"
                                                    "ELF\x01\x02 garbage\nkind=platform\n")
                                      << QString() << QString();
        QTest::newRow("empty") << QByteArray() << QString() << QString();
        QTest::newRow("unknown kind") << QByteArray("movola-crash-report 1\nkind=bogus\nmessage=x\n") << QString()
                                      << QString();
        // The kind is the last complete line, so the event goes out with an empty message after
        // "crash[platform]: ".
        QTest::newRow("cut after its kind")
            << QByteArray("movola-crash-report 1\nkind=platform\ntime_ms=17") << "crash[platform]: " << QString();
        // The diagnostics line breaks off inside a JSON string. Only that line is lost: the
        // message and the stack after it must still be read.
        QTest::newRow("diagnostics cut short")
            << QByteArray("movola-crash-report 1\nkind=platform\ntime_ms=1765000000000\n"
                          "diagnostics={\"app\":{\"name\":\"Mo\nmessage=Fatal signal 7 (SIGBUS)\nstack:\n#0 here\n")
            << "crash[platform]: Fatal signal 7 (SIGBUS)"
            << "#0 here";
        QTest::newRow("stack without end of line")
            << QByteArray("movola-crash-report 1\nkind=quillon_framework\nmessage=boom\nstack:\n#0 a\n#1 b")
            << "crash[quillon_framework]: boom"
            << "#0 a\n#1 b";
    }

    void damagedReportIsShippedAsFarAsReadable() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QFETCH(QString, stack);
        QTemporaryDir home;
        const QString folder = CrashReportFile::folderUnder(home.path());
        // No child has crashed here, so the test has to create the report folder itself.
        QVERIFY(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath(QStringLiteral("crash-1-deadbeef.report")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the content to disk before the child reads it.
        file.close();

        // An unusable file counts as 0 shipped but is still removed, unlike a report that the
        // intake refused, so it is not tried again at every start.
        QCOMPARE(shipFrom(folder), message.isEmpty() ? 0 : 1);
        QVERIFY(reportFiles(folder).isEmpty());
        const QJsonArray events = receivedEvents(_sim);
        QCOMPARE(events.size(), message.isEmpty() ? 0 : 1);
        if (message.isEmpty()) {
            return;
        }
        const QJsonObject event = events.first().toObject();
        QCOMPARE(event.value("message").toString(), message);
        // Unreadable diagnostics are collected afresh; the crash's own error stays.
        const QJsonObject diagnostics = event.value("crash_diagnostics").toObject();
        QVERIFY(diagnostics.value("app").toObject().contains("name"));
        QVERIFY(diagnostics.value("device").toObject().contains("processors"));
        // Where the report had no stack the key may be missing; it then reads as an empty string,
        // which equals the empty value of the row.
        QCOMPARE(diagnostics.value("error").toObject().value("stack").toString(), stack);
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TstCrashReports)
#include "tst_crash_reports.moc"

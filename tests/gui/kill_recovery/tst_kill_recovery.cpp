// movola killed with SIGKILL at chosen points of the break cycle, and its break window host
// killed while a page is shown. The points are found from outside, by the program's console
// lines; after each kill the program is started again and what it finds is checked: the session,
// today's agenda in the database, no break fired twice, no host process left over. The test
// prints its table of kill points, checks and results at the end.
//
// Inside a postpone the kill lands while the break's row is being moved: the test holds the
// database's write lock from its own connection before the page's postpone button is pressed, so
// the program's write meets a busy file and waits to try again, and the kill comes on that line.
#include "core/platform/keychain_secure_store.h"
#include "platform_sim_process.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <csignal>
#include <memory>
#include <optional>

using namespace movola;
using movola::test::PlatformSimProcess;

namespace {

constexpr int kBreakTimeoutMs = 150000; // a break falls due every minute
constexpr int kStartTimeoutMs = 60000;

const QString kOpening = QStringLiteral("🌐 [BreakModalService] Abriendo WebView para pausa ");
const QString kOpened = QStringLiteral("✅ [BreakModalService] WebView abierto exitosamente para pausa ");
const QString kExecuted = QStringLiteral("✅ [BreakModalService] Pausa ejecutada: ");
const QString kLogoutStarted = QStringLiteral("🔒 [AppScheduler] Iniciando logout completo...");
const QString kProfileWipe = QStringLiteral("🧽 [WebView] clearPersistentSessionData() iniciado");
const QString kShown = QStringLiteral("✅ [AppInitializer] Mostrando aplicación principal");
const QString kRestored = QStringLiteral("✅ [AuthProvider] Sesión restaurada automáticamente");
const QString kServiceStarted = QStringLiteral("✅ [BreakModalService] Servicio iniciado completamente");
const QString kMoveStalled = QStringLiteral(" encontró base bloqueada (intento 1/3)");
const QString kLoggedInMenu = QStringLiteral("Menú del tray: mostrando opciones completas (logueado)");

QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QList<qint64> processesOf(const QString &executable) {
    QList<qint64> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) {
            continue;
        }
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(executable.toUtf8())) {
            pids << pid;
        }
    }
    return pids;
}

// The break ids that a console text names after `prefix`, in order.
QList<qint64> idsAfter(const QString &text, const QString &prefix) {
    QList<qint64> ids;
    const QRegularExpression pattern(QRegularExpression::escape(prefix) + QStringLiteral("(\\d+)"));
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        ids << it.next().captured(1).toLongLong();
    }
    return ids;
}

struct BreakRow {
    qint64 id = 0;
    qint64 scheduledAt = 0;
    bool executed = false;
    QJsonObject meta;
};

constexpr qint64 kPostponeSeconds = 300;

// A private user for one run of the program: copies of the two programs, the simulator's
// .prod.env in the working folder, and its own home (database, settings, browser profile). The
// keychain is the test session's.
struct Sandbox {
    QTemporaryDir tmp;
    QString program = tmp.filePath(QStringLiteral("bin/movola"));
    QString host = tmp.filePath(QStringLiteral("bin/movola-break-window"));
    QString workDir = tmp.filePath(QStringLiteral("work"));
    QString home = tmp.filePath(QStringLiteral("home"));

    bool prepare(const PlatformSimProcess &sim) {
        for (const QString &dir : {tmp.filePath(QStringLiteral("bin")), workDir, home + QStringLiteral("/Documents")}) {
            QDir().mkpath(dir);
        }
        return QFile::copy(QStringLiteral(MOVOLA_EXECUTABLE), program) &&
               QFile::copy(QStringLiteral(MOVOLA_BREAK_WINDOW_EXE), host) &&
               sim.writeEnvFile(workDir + QStringLiteral("/.prod.env"));
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("LOCALAPPDATA"), home + QStringLiteral("/appdata"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    // The real login, with the program's own services and stores.
    bool login(QString *output) const {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(workDir);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(SESSION_LOGIN), {});
        const bool finished = process.waitForFinished(60000);
        *output = QString::fromUtf8(process.readAll());
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    std::unique_ptr<QProcess> start() const {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->setWorkingDirectory(workDir);
        process->start(program, {QStringLiteral("--autostart")});
        return process;
    }

    bool hasUserRow() const {
        const QString path = databasePath();
        if (path.isEmpty()) {
            return false;
        }
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(5000);
        return db.execAndGet("SELECT COUNT(*) FROM users").getInt() > 0;
    }

    QString databasePath() const {
        QDirIterator it(home, {QStringLiteral("db.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

    QList<BreakRow> breaks() const {
        QList<BreakRow> rows;
        const QString path = databasePath();
        if (path.isEmpty()) {
            return rows;
        }
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(5000);
        SQLite::Statement query(db,
                                "SELECT id, scheduled_at, executed, meta FROM scheduled_breaks ORDER BY scheduled_at");
        while (query.executeStep()) {
            rows.append({query.getColumn(0).getInt64(), query.getColumn(1).getInt64(), query.getColumn(2).getInt() != 0,
                         QJsonDocument::fromJson(query.getColumn(3).getString().c_str()).object()});
        }
        return rows;
    }

    std::optional<BreakRow> breakRow(qint64 id) const {
        for (const BreakRow &row : breaks()) {
            if (row.id == id) {
                return row;
            }
        }
        return std::nullopt;
    }

    // The database's write lock, held by a connection of its own until the object goes: the
    // program's writes meet a busy file meanwhile; its reads go on.
    std::unique_ptr<SQLite::Database> holdWriteLock() const {
        auto db = std::make_unique<SQLite::Database>(databasePath().toStdString(), SQLite::OPEN_READWRITE);
        db->setBusyTimeout(5000);
        db->exec("BEGIN IMMEDIATE");
        return db;
    }
};

struct Output {
    QProcess &process;
    QString text;
    // The break cycle's own lines, for a failure's message (the rest is start-up noise).
    QString cycle() const {
        QStringList lines;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            for (const char *tag : {"[BreakModalService]", "[BreakScheduler]", "[AuthProvider]", "[AppScheduler]",
                                    "[WebView] clear", "[BreakSystem"}) {
                if (line.contains(QLatin1String(tag))) {
                    lines << line;
                    break;
                }
            }
        }
        return lines.mid(qMax(0, lines.size() - 25)).join(QLatin1Char('\n'));
    }
    const QString &read() {
        text += QString::fromUtf8(process.readAllStandardOutput());
        return text;
    }
    bool waitFor(const QString &line, int timeoutMs) {
        return QTest::qWaitFor([&] { return read().contains(line) || process.state() == QProcess::NotRunning; },
                               timeoutMs) &&
               text.contains(line);
    }
};

void forgetSession() {
    KeychainSecureStore store;
    for (const char *key : {"access_token", "id_token", "refresh_token"}) {
        QCoro::waitFor(store.remove(QString::fromLatin1(key)));
    }
}

void killNow(QProcess &process) {
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished(10000);
}

} // namespace

class TstKillRecovery : public QObject {
    Q_OBJECT

    // A page that presses its own buttons when asked, as its person would.
    PlatformSimProcess _sim{{QStringLiteral("--page-remote")}};
    // kill point | what was checked after the restart | result
    QStringList _table;
    QStringList _checked;
    void checked(const QString &what) { _checked << what; }

    // The break page clicks its element `id` at its next look at the simulator.
    bool pressOnPage(const QString &id) {
        return _sim.post(QStringLiteral("/__control/page"), QJsonDocument(QJsonObject{{"press", id}}).toJson(),
                         QByteArrayLiteral("application/json"))
                   .status == 200;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!run(QStringLiteral("xdotool"), {QStringLiteral("version")}).isEmpty(), "xdotool drives the tray");
        QVERIFY2(_sim.start(), qPrintable(_sim.errorString()));
        // A break every minute, all day.
        QVERIFY(
            _sim.setSettings(QJsonObject{{"windowStart", "00:00"}, {"windowEnd", "23:59"}, {"intervalMinutes", 1}}));
    }

    void init() { _checked.clear(); }

    void cleanup() {
        forgetSession();
        _table << QStringLiteral("%1 | %2 | %3")
                      .arg(QString::fromLatin1(QTest::currentDataTag()), _checked.join(QStringLiteral("; ")),
                           QTest::currentTestFailed() ? QStringLiteral("FAILS") : QStringLiteral("holds"));
    }

    void cleanupTestCase() {
        qInfo().noquote() << "\nkill point | checked after the restart | result\n" + _table.join(QLatin1Char('\n'));
    }

    void killedProgramRecovers_data() {
        QTest::addColumn<QString>("killAt");
        QTest::addColumn<bool>("logoutFirst");
        QTest::addColumn<bool>("killHost");
        QTest::addColumn<bool>("postponeFirst");

        QTest::newRow("movola: while a window opens") << kOpening << false << false << false;
        QTest::newRow("movola: right after a break was marked executed") << kExecuted << false << false << false;
        QTest::newRow("movola: inside a postpone") << kMoveStalled << false << false << true;
        QTest::newRow("movola: inside a logout") << kProfileWipe << true << false << false;
        QTest::newRow("host: while a page is shown") << kOpened << false << true << false;
    }

    void killedProgramRecovers() {
        QFETCH(QString, killAt);
        QFETCH(bool, logoutFirst);
        QFETCH(bool, killHost);
        QFETCH(bool, postponeFirst);

        Sandbox sandbox;
        QVERIFY(sandbox.prepare(_sim));
        QString login;
        QVERIFY2(sandbox.login(&login), qPrintable(login));

        auto program = sandbox.start();
        Output out{*program, {}};
        QVERIFY2(out.waitFor(kShown, kStartTimeoutMs), qPrintable(out.cycle()));
        QVERIFY2(out.waitFor(kRestored, kStartTimeoutMs), qPrintable(out.cycle()));

        if (logoutFirst) {
            QVERIFY2(out.waitFor(kLoggedInMenu, kStartTimeoutMs), qPrintable(out.cycle()));
            QStringList icons;
            QTRY_VERIFY_WITH_TIMEOUT(
                !(icons = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "movola"})
                              .split('\n', Qt::SkipEmptyParts))
                     .isEmpty(),
                15000);
            run(QStringLiteral("xdotool"), {"mousemove", "--window", icons.first(), "4", "4", "click", "3"});
            QTest::qWait(500);
            run(QStringLiteral("xdotool"), {"key", "Up", "Up", "Return"});
            QVERIFY2(out.waitFor(kLogoutStarted, 30000), qPrintable(out.cycle()));
        }
        // The break whose postponement is cut short, where it stood before, and the lock that
        // stalls its move.
        std::optional<BreakRow> postponed;
        std::unique_ptr<SQLite::Database> writeLock;
        if (postponeFirst) {
            // Shown, and so marked executed; then postponed from its page.
            QVERIFY2(out.waitFor(kExecuted, kBreakTimeoutMs), qPrintable(out.cycle()));
            postponed = sandbox.breakRow(idsAfter(out.text, kExecuted).last());
            QVERIFY(postponed);
            QVERIFY(postponed->executed);
            writeLock = sandbox.holdWriteLock();
            QVERIFY(pressOnPage(QStringLiteral("postpone-button")));
        }
        QVERIFY2(out.waitFor(killAt, kBreakTimeoutMs), qPrintable(out.cycle()));
        const qint64 killedAt = QDateTime::currentSecsSinceEpoch();
        const QList<BreakRow> before = sandbox.breaks();
        // The breaks that fired before the kill: they must not fire again.
        const QList<qint64> firedIds = idsAfter(out.text, kOpening);

        if (killHost) {
            const QList<qint64> hosts = processesOf(sandbox.host);
            QCOMPARE(hosts.size(), 1);
            ::kill(static_cast<pid_t>(hosts.first()), SIGKILL);
            // The program sees its window gone and opens the next break as usual.
            const qint64 shownId = idsAfter(out.text, kOpened).last();
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             out.read();
                             const QList<qint64> opened = idsAfter(out.text, kOpened);
                             return !opened.isEmpty() && opened.last() != shownId;
                         },
                         kBreakTimeoutMs),
                     qPrintable(out.cycle()));
            checked(QStringLiteral("next break opened normally"));
            QCOMPARE(program->state(), QProcess::Running);
            QCOMPARE(processesOf(sandbox.host).size(), 1);
            checked(QStringLiteral("one host"));
            program->terminate();
            QVERIFY(program->waitForFinished(15000));
            QTRY_VERIFY_WITH_TIMEOUT(processesOf(sandbox.host).isEmpty(), 15000);
            checked(QStringLiteral("no host left"));
            return;
        }

        killNow(*program);
        if (postponed) {
            writeLock.reset();
            // Killed inside the move: its write was stalled and the postponement neither ended
            // nor failed. The row is as it was: the break was shown, its postponement never landed.
            out.read();
            const QRegularExpression stalledMove(
                QStringLiteral("rescheduleBreak\\(%1 → [^)\n]*\\)").arg(postponed->id) +
                QRegularExpression::escape(kMoveStalled));
            QVERIFY2(out.text.contains(stalledMove), qPrintable(out.cycle()));
            QVERIFY2(!out.text.contains(QStringLiteral("POSPONER COMPLETADO")) &&
                         !out.text.contains(QStringLiteral("ERROR AL POSPONER")),
                     qPrintable(out.cycle()));
            const std::optional<BreakRow> left = sandbox.breakRow(postponed->id);
            QVERIFY(left);
            QCOMPARE(left->scheduledAt, postponed->scheduledAt);
            QCOMPARE(left->meta, postponed->meta);
            QVERIFY(left->executed);
            checked(QStringLiteral("killed while its row was moved: row unchanged (shown, not postponed)"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(processesOf(sandbox.host).isEmpty(), 15000);
        checked(QStringLiteral("no host left"));
        // What the kill left of the session: the user row (database) and the tokens (keychain).
        const bool userRowLeft = sandbox.hasUserRow();
        const bool tokensLeft = QCoro::waitFor(KeychainSecureStore().read(QStringLiteral("access_token"))).has_value();

        auto again = sandbox.start();
        Output next{*again, {}};
        QVERIFY2(next.waitFor(kShown, kStartTimeoutMs), qPrintable(next.cycle()));
        if (logoutFirst) {
            // Restored, or gone without a trace: no half session.
            QTRY_VERIFY_WITH_TIMEOUT(next.read().contains(kRestored) ||
                                         next.text.contains(QStringLiteral("Sesión persistida incompleta")),
                                     kStartTimeoutMs);
            checked(next.text.contains(kRestored) ? QStringLiteral("session restored")
                                                  : QStringLiteral("session cleanly gone"));
            // A kill between the wipe of the tokens and that of the user row leaves a user without
            // tokens. The restore reads only the user row and the preferences, by design: such a
            // session is ended by the first expiry check, the one before its first break's page.
            const bool halfSession = next.text.contains(kRestored) && userRowLeft && !tokensLeft;
            if (halfSession) {
                checked(QStringLiteral("restored without its tokens (kill between the two wipes)"));
                QVERIFY2(next.waitFor(QStringLiteral("Sesión expirada detectada antes de construir URL de WebView"),
                                      kBreakTimeoutMs),
                         qPrintable(next.cycle()));
                checked(QStringLiteral("ended as expired at its first break"));
                QTRY_VERIFY_WITH_TIMEOUT(processesOf(sandbox.host).isEmpty(), 15000);
                checked(QStringLiteral("no host left"));
                QCOMPARE(again->state(), QProcess::Running);
                again->terminate();
                QVERIFY(again->waitForFinished(15000));
                return;
            }
        } else {
            QVERIFY2(next.waitFor(kRestored, kStartTimeoutMs), qPrintable(next.cycle()));
            checked(QStringLiteral("session restored"));
        }

        if (next.text.contains(kRestored)) {
            QVERIFY2(next.waitFor(kServiceStarted, kStartTimeoutMs), qPrintable(next.cycle()));
            // Today's agenda: today's instants only, every pending one still ahead, one row per instant.
            const QList<BreakRow> after = sandbox.breaks();
            QVERIFY(!after.isEmpty());
            const QDateTime midnight = QDateTime(QDate::currentDate(), QTime(0, 0));
            for (const BreakRow &row : after) {
                QVERIFY(row.scheduledAt >= midnight.toSecsSinceEpoch());
                QVERIFY(row.scheduledAt < midnight.addDays(1).toSecsSinceEpoch());
            }
            checked(QStringLiteral("agenda today only, %1 rows").arg(after.size()));
            // No break lost: every break that was pending and not yet due at the kill is still there.
            for (const BreakRow &row : before) {
                if (!row.executed && row.scheduledAt > killedAt + 1) {
                    QVERIFY2(std::any_of(after.begin(), after.end(),
                                         [&](const BreakRow &r) { return r.scheduledAt == row.scheduledAt; }),
                             qPrintable(QStringLiteral("break at %1 lost").arg(row.scheduledAt)));
                }
            }
            checked(QStringLiteral("no pending break lost"));
            // None fires twice: the next break to open is one that never opened before.
            QList<qint64> firedTimes;
            for (const BreakRow &row : before) {
                if (firedIds.contains(row.id)) {
                    firedTimes << row.scheduledAt;
                }
            }
            QVERIFY2(next.waitFor(kOpening, kBreakTimeoutMs), qPrintable(next.cycle()));
            const qint64 reopenedId = idsAfter(next.text, kOpening).first();
            const QList<BreakRow> now = sandbox.breaks();
            const auto fired =
                std::find_if(now.begin(), now.end(), [&](const BreakRow &r) { return r.id == reopenedId; });
            QVERIFY(fired != now.end());
            QVERIFY2(!firedTimes.contains(fired->scheduledAt), "a break fired twice");
            checked(QStringLiteral("next break is a new one"));
            if (postponed) {
                // A postponement after the restart moves its break once by the delay from its own
                // time and counts one: nothing of the cut-short one is left over.
                QVERIFY2(next.waitFor(kExecuted + QString::number(reopenedId) + QLatin1Char('\n'), kBreakTimeoutMs),
                         qPrintable(next.cycle()));
                QVERIFY(pressOnPage(QStringLiteral("postpone-button")));
                QVERIFY2(next.waitFor(QStringLiteral("✅ [BreakModalService] Pausa %1 pospuesta a ").arg(reopenedId),
                                      kStartTimeoutMs),
                         qPrintable(next.cycle()));
                const std::optional<BreakRow> moved = sandbox.breakRow(reopenedId);
                QVERIFY(moved);
                QCOMPARE(moved->scheduledAt, fired->scheduledAt + kPostponeSeconds);
                QCOMPARE(moved->meta.value(QStringLiteral("postponeCount")).toInt(-1), 1);
                QVERIFY(!moved->executed);
                checked(QStringLiteral("next break postponed: moved by 300 s, count 1"));
            }
        }
        again->terminate();
        QVERIFY(again->waitForFinished(15000));
        QTRY_VERIFY_WITH_TIMEOUT(processesOf(sandbox.host).isEmpty(), 15000);
    }
};

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    TstKillRecovery tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_kill_recovery.moc"

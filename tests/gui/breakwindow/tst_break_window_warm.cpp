// A break window host started ahead of its window, with the real movola-break-window and the
// simulator's break page: its web engine is up before any window, the window opens in it, and a
// host that no window took ends when released or when the profile is wiped.
#include "break_window_session.h"
#include "window_closer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using movola::test::BreakWindowSession;
using nlohmann::ordered_json;

namespace {

constexpr int kTimeoutMs = 20000;

bool processRunning(qint64 pid) {
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Whether `pid` has started a process of its own (the web engine's helpers do).
bool hasChildProcess(qint64 pid) {
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == pid) {
            return true;
        }
    }
    return false;
}

} // namespace

class TstBreakWindowWarm : public QObject {
    Q_OBJECT

    std::unique_ptr<BreakWindowSession> _s;

    QList<qint64> hosts() const { return _s->platform.runningHostProcessIds(); }

    // Prepares a host and waits until its web engine runs; its process id, or 0.
    qint64 prepareHost() {
        _s->manager->prepareBreakWebView();
        if (!QTest::qWaitFor([&] { return hosts().size() == 1 && hasChildProcess(hosts().first()); }, kTimeoutMs)) {
            return 0;
        }
        return hosts().first();
    }

private Q_SLOTS:
    void initTestCase() {
        _s = std::make_unique<BreakWindowSession>(QStringLiteral(MOVOLA_BREAK_WINDOW_EXE));
        QString error;
        QVERIFY2(_s->start(&error), qPrintable(error));
    }

    void cleanupTestCase() { _s.reset(); }

    void cleanup() { QTRY_VERIFY_WITH_TIMEOUT(hosts().isEmpty(), kTimeoutMs); }

    // The window opens in the prepared host, with nothing shown before; the page works as usual,
    // and the person's close button ends the host.
    void windowOpensInThePreparedHost() {
        const qint64 pid = prepareHost();
        QVERIFY2(pid != 0, "the prepared host did not bring its web engine up");
        QVERIFY(_s->platform.openWindows().isEmpty());
        QVERIFY(!_s->manager->state().webview());

        QString error;
        const auto window = _s->open(_s->breakPageUrl(), &error);
        QVERIFY2(window, qPrintable(error));
        QCOMPARE(hosts(), QList<qint64>{pid});
        QTRY_COMPARE_WITH_TIMEOUT(
            BreakWindowSession::js(
                window, QStringLiteral("document.getElementById('session-status').getAttribute('data-session')")),
            ordered_json("valid"), kTimeoutMs);
        QCOMPARE(BreakWindowSession::js(window, QStringLiteral("typeof window.chrome.webview.postMessage")),
                 ordered_json("function"));

        if (movola::test::WindowCloser::isSupported()) {
            QVERIFY(movola::test::WindowCloser::requestClose(window->nativeHandle()));
        } else {
            BreakWindowSession::run(_s->manager->forceCloseWebView());
        }
        QTRY_VERIFY_WITH_TIMEOUT(window->isClosed(), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pid), kTimeoutMs);
    }

    // A prepared host that no window took ends, whether released or taken down with the profile
    // at a logout; the wipe waits for it, so nothing writes into the wiped profile.
    void unusedHostEnds_data() {
        QTest::addColumn<bool>("wipeProfile");
        QTest::newRow("released") << false;
        QTest::newRow("profile wiped") << true;
    }
    void unusedHostEnds() {
        QFETCH(bool, wipeProfile);
        const qint64 pid = prepareHost();
        QVERIFY2(pid != 0, "the prepared host did not bring its web engine up");
        const QString profile = _s->manager->webViewUserDataFolderPath();
        if (wipeProfile) {
            BreakWindowSession::run(_s->manager->clearPersistentSessionData());
            QVERIFY(!processRunning(pid));
            QVERIFY(!QFileInfo::exists(profile));
        } else {
            _s->manager->releasePreparedBreakWebView();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pid), kTimeoutMs);
        QVERIFY(hosts().isEmpty());
        QVERIFY(_s->platform.openWindows().isEmpty());
    }
};

QTEST_MAIN(TstBreakWindowWarm)
#include "tst_break_window_warm.moc"

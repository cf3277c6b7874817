// The break page is opened with the employee's tokens in its address. The browser profile keeps
// the page's cookies and local storage from break to break, but neither the address with its
// tokens nor the page's answers may end up on disk (cache, history, session files).
#include "break_window_session.h"

#include <QDirIterator>
#include <QFile>
#include <QUrlQuery>
#include <QtTest>

using movola::test::BreakWindowSession;
using nlohmann::ordered_json;

namespace {

constexpr int kPageTimeoutMs = 20000;

// Every form in which a browser might keep a text: UTF-8 and UTF-16 (little-endian).
QList<QByteArray> storedForms(const QString &text) {
    QByteArray wide(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return {text.toUtf8(), wide};
}

struct ProfileScan {
    int files = 0;
    qint64 bytes = 0;
    // "<file>: <what>" for every file that holds a secret.
    QStringList findings;
};

// Reads every file under `folder` whole, binary ones too, and looks for each secret in each form.
ProfileScan scanFolder(const QString &folder, const QHash<QString, QString> &secrets) {
    ProfileScan scan;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            scan.findings << path + QStringLiteral(": unreadable");
            continue;
        }
        const QByteArray content = file.readAll();
        ++scan.files;
        scan.bytes += content.size();
        for (auto secret = secrets.cbegin(); secret != secrets.cend(); ++secret) {
            for (const QByteArray &form : storedForms(secret.value())) {
                if (content.contains(form)) {
                    scan.findings << path + QStringLiteral(": ") + secret.key();
                    break;
                }
            }
        }
    }
    return scan;
}

} // namespace

class TstBreakProfile : public QObject {
    Q_OBJECT

    std::unique_ptr<BreakWindowSession> _s;

private slots:
    void initTestCase() {
        _s = std::make_unique<BreakWindowSession>(QStringLiteral(MOVOLA_BREAK_WINDOW_EXE));
        QString error;
        QVERIFY2(_s->start(&error), qPrintable(error));
    }

    void cleanupTestCase() { _s.reset(); }

    void pageAddressAndAnswersStayOffTheDisk() {
        const QString address = _s->breakPageUrl();
        const QUrlQuery query{QUrl(address)};
        const QString accessToken = query.queryItemValue(QStringLiteral("accessToken"));
        const QString idToken = query.queryItemValue(QStringLiteral("tokenId"));
        QVERIFY(accessToken.count(QLatin1Char('.')) == 2 && idToken.count(QLatin1Char('.')) == 2);
        const QHash<QString, QString> secrets{
            {QStringLiteral("access token"), accessToken},
            {QStringLiteral("id token"), idToken},
            // A cache or history keeps a token inside the address, perhaps cut: its signature alone.
            {QStringLiteral("access token signature"), accessToken.section(QLatin1Char('.'), 2)},
            {QStringLiteral("id token signature"), idToken.section(QLatin1Char('.'), 2)},
        };

        QString error;
        auto window = _s->open(address, &error);
        QVERIFY2(window, qPrintable(error));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return BreakWindowSession::js(window, QStringLiteral("document.body.getAttribute('data-state')")) ==
                       ordered_json("running");
            },
            kPageTimeoutMs));
        // The page checked its session with the token: its answer came in too.
        QTRY_COMPARE_WITH_TIMEOUT(
            BreakWindowSession::js(
                window, QStringLiteral("document.getElementById('session-status').getAttribute('data-session')")),
            ordered_json("valid"), kPageTimeoutMs);
        const QString visits = QStringLiteral("document.getElementById('visit-counter').getAttribute('data-count')");
        const ordered_json firstVisit = BreakWindowSession::js(window, visits);

        BreakWindowSession::run(_s->manager->forceCloseWebView());
        window.reset();
        QTRY_VERIFY_WITH_TIMEOUT(_s->platform.runningHostProcessIds().isEmpty(), 20000);

        const QString profile = _s->manager->webViewUserDataFolderPath();
        const ProfileScan scan = scanFolder(profile, secrets);
        qInfo("profile scan: %d files, %lld bytes, %lld findings", scan.files, scan.bytes,
              static_cast<long long>(scan.findings.size()));
        QVERIFY(scan.files > 0);
        QVERIFY2(scan.findings.isEmpty(), qPrintable(scan.findings.join(QLatin1Char('\n'))));

        // What the profile is for still holds: the page's local storage outlives the window.
        window = _s->open(address, &error);
        QVERIFY2(window, qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(BreakWindowSession::js(window, visits),
                                  ordered_json(std::to_string(std::stoi(firstVisit.get<std::string>()) + 1)),
                                  kPageTimeoutMs);
        BreakWindowSession::run(_s->manager->forceCloseWebView());
    }
};

QTEST_MAIN(TstBreakProfile)
#include "tst_break_profile.moc"

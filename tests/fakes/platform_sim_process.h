#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace movola::test {

// Runs movola-platform-sim for one test: starts it on a free port of 127.0.0.1, reads its base
// address and its .prod.env lines, and stops it when destroyed. The helpers below talk to its
// control interface (/__control/...) and block until it answers.
//
//   PlatformSimProcess sim;
//   QVERIFY2(sim.start(), qPrintable(sim.errorString()));
//   QVERIFY(sim.setScenario("init-500-error"));
//   ... run the code under test against sim.env() ...
//   QCOMPARE(sim.requests("/api/v1/kinetto/init").size(), 1);
class PlatformSimProcess {
public:
    // The people the simulator knows (document type "CC" unless said otherwise).
    static constexpr const char *demoDocumentType = "CC";
    static constexpr const char *demoDocumentNumber = "1020304050"; // one organisation
    static constexpr const char *demoOrganizationId = "900123456";
    static constexpr const char *demoOrganizationName = "Movola Demo S.A.S.";
    static constexpr const char *severalOrganizationsNumber = "1030405060"; // three organisations
    static constexpr const char *legacyOrganizationNumber = "1040506070";   // answered with nit/nombre
    static constexpr const char *legacyOrganizationId = "901234567";
    static constexpr const char *noOrganizationsNumber = "1050607080"; // an empty list
    static constexpr const char *noBreaksDocumentType = "CE";
    static constexpr const char *noBreaksNumber = "1060708090"; // login refused: no breaks

    // `arguments` go to the simulator as they are (e.g. "--session-lifetime", "60"). Unless they
    // say otherwise, the break page runs with "--page-motion reduced": a moving page keeps a
    // software-rendered browser so busy drawing that every script a test runs in it crawls.
    explicit PlatformSimProcess(QStringList arguments = {});
    ~PlatformSimProcess();
    PlatformSimProcess(const PlatformSimProcess &) = delete;
    PlatformSimProcess &operator=(const PlatformSimProcess &) = delete;

    // The simulator binary: $MOVOLA_BINARY_DIR/tools/platform-sim/movola-platform-sim.
    static QString executablePath();

    // Starts the simulator and waits until it listens. False (with errorString()) when it cannot.
    bool start(int timeoutMs = 15000);
    // Stops it (SIGTERM, then kill). Also done by the destructor.
    void stop();
    bool isRunning() const;
    QString errorString() const { return _error; }

    QUrl baseUrl() const { return _baseUrl; }
    QUrl url(const QString &path) const;

    // The .prod.env lines printed by the simulator, in order, and their values by key.
    QStringList envLines() const { return _envLines; }
    QString env(const QString &key) const;
    // Writes the lines (plus `extraLines`) to `path`. False when the file cannot be written.
    bool writeEnvFile(const QString &path, const QStringList &extraLines = {}) const;

    // Control interface. Each returns false (and sets errorString()) when the simulator refuses.
    bool setScenario(const QString &name); // "default" switches all off
    bool setScenarios(const QStringList &names);
    QStringList activeScenarios();
    // Any of: slowMs, tokenLifetimeSeconds, sessionLifetimeSeconds, intervalMinutes,
    // windowStart/windowEnd ("HH:MM" or null), appVersion, appBuild.
    bool setSettings(const QJsonObject &settings);
    bool reset();

    // Recorded requests, oldest first, each {seq, time, method, path, query, headers: [[name, value]...],
    // body, status, checks}; secrets appear as "[masked:<length>]". With `path`, only those to it.
    QJsonArray requests(const QString &path = {});
    // Accepted log batches, each the JSON array of events as the intake received it.
    QJsonArray logBatches();

    // A blocking request to the simulator; `status` is -1 when no answer came.
    struct Reply {
        int status = -1;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray header(const QByteArray &name) const;
    };
    Reply get(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers = {}, int timeoutMs = 10000);
    Reply post(const QString &path, const QByteArray &body, const QByteArray &contentType,
               const QList<QPair<QByteArray, QByteArray>> &headers = {}, int timeoutMs = 10000);

    // The payload of a JWT as a JSON object (empty when the token is not one). The signature is not checked.
    static QJsonObject jwtClaims(const QString &token);

private:
    Reply send(const QByteArray &method, const QString &path, const QByteArray &body, const QByteArray &contentType,
               const QList<QPair<QByteArray, QByteArray>> &headers, int timeoutMs);
    bool control(const QByteArray &method, const QString &action, const QJsonObject &body, QByteArray *answer);

    QStringList _arguments;
    QProcess _process;
    QUrl _baseUrl;
    QStringList _envLines;
    QString _error;
};

} // namespace movola::test

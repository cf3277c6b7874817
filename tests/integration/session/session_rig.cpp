/*
 * Builds the fixture for the session tests: environment values, throwaway addresses and keychain
 * names, and the account services wired to recording loggers. The constructor connects the parts
 * and the destructor clears what would outlive them. The two event lists are shared with the
 * recorders the logger owns, so tests can read them through the rig.
 */
#include "session_rig.h"

#include "core/backend/thrown_value.h"
#include "core/config/environment_store.h"

#include <QTcpServer>
#include <QUuid>

namespace movola::test {

QString describeFailure(const std::exception_ptr &failure) {
    return ThrownValue::textForm(failure);
}

void loadSimulatorEnvironment(const PlatformSimProcess &sim, const QHash<QString, QString> &overrides) {
    QHash<QString, QString> values;
    for (const QString &line : sim.envLines()) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Splits at the first '=' only, so "A=b=c" gives A the value "b=c"; a line without a name
        // is skipped.
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        values.insert(it.key(), it.value());
    EnvironmentStore::instance().load(values);
}

QUrl refusedUrl(const QString &path) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    // The port was just released by the probe, so a connection to it finds no listener.
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
}

QString freshKeychainService() {
    return QStringLiteral("MovolaSessionTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// secureStore() is called while members are being built, so memoryStore and keychain must stay
// declared before database and auth.
SessionRig::SessionRig(bool useKeychain, HttpClientSettings settings)
    : http(clock, std::move(settings)),
      keychain(useKeychain ? std::make_unique<KeychainSecureStore>(freshKeychainService()) : nullptr),
      database(paths, clock, secureStore()), auth(http, database, logger, secureStore(), clock) {
    logger.addOutput(std::make_unique<LogRecorder>(events));
    logger.addOutput(std::make_unique<LogRecorder>(everyEvent), AppLogger::Stage::everyEvent);
}

SessionRig::~SessionRig() {
    // Keychain entries outlive the process, unlike the in-memory store.
    if (!keychain)
        return;
    for (const char *key : {"access_token", "refresh_token", "id_token", "token_expiry"}) {
        try {
            // Each removal has its own try, so one failure neither skips the other keys nor
            // escapes the destructor.
            awaitTask(keychain->remove(QLatin1String(key)));
        } catch (...) {
        }
    }
}

bool SessionRig::logged(LogLevel level, const QString &text) const {
    for (const LogEvent &event : *events) {
        if (event.level == level && event.message.contains(text))
            return true;
    }
    return false;
}

QStringList SessionRig::everyLoggedText() const {
    QStringList texts;
    for (const LogEvent &event : *everyEvent)
        texts << logLevelName(event.level) + QStringLiteral(": ") + event.message;
    return texts;
}

QStringList SessionRig::loggedTexts() const {
    QStringList texts;
    for (const LogEvent &event : *events)
        texts << logLevelName(event.level) + QStringLiteral(": ") + event.message;
    return texts;
}

} // namespace movola::test

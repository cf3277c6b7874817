/*
 * Turns the command line into a SimSettings value, or into a message when the program should not
 * start. parse declares the options, deals with the early exits, then checks values group by group
 * and stops at the first bad one. Options that are left out keep the defaults of SimSettings,
 * apart from the version and build, which come from build-time macros. Secrets that are still
 * empty at the end are filled with random text, so parse returns settings whose four secrets all
 * have a value.
 */
#include "sim_options.h"

#include "scenario_state.h"
#include "update_feed.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace movola::platformsim {

namespace {

// The count must be a multiple of 4: the buffer starts uninitialised and is filled in 32-bit
// words, so a remainder would stay unset. 24 bytes make 6 words and 32 characters of text; 32
// bytes make 8 words and 43 characters, as the trailing "=" is left out. The URL-safe alphabet
// lets the result stand in headers, forms and shell lines without escaping.
QByteArray randomToken(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The caller sets the lower limit, and it may be 0, as for the port. Empty text, letters and
// numbers too large for 64 bits all fail in toLongLong. The output is written on success only.
bool parsePositive(const QString &text, qint64 minimum, qint64 *out) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < minimum)
        return false;
    *out = value;
    return true;
}

// One line for each scenario, with a tab between name and description, so that scripts can cut out
// the names.
QString scenarioList() {
    QString text;
    for (const auto &scenario : ScenarioState::catalog())
        text += scenario.name + QStringLiteral("\t") + scenario.description + QLatin1Char('\n');
    return text;
}

} // namespace

std::optional<QTime> SimOptions::parseClock(const QString &text) {
    // The hour may have one digit but the minutes need two: "7:05" is accepted and "7:5" is not.
    // The pattern checks only the shape, so "24:00" passes it and is refused by the QTime validity
    // test below.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QTime time(match.captured(1).toInt(), match.captured(2).toInt());
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// Only empty fields are filled, so values that are already set stay and a second call changes
// nothing. The prefixes show which secret a value belongs to when it turns up in output. The JWT
// key has no prefix; its bytes are the Base64 text itself, not the random bytes behind it.
void SimOptions::fillRandomSecrets(SimSettings &settings) {
    if (settings.clientSecret.isEmpty())
        settings.clientSecret = QStringLiteral("sim-secret-") + QString::fromLatin1(randomToken(24));
    if (settings.apiKey.isEmpty())
        settings.apiKey = QStringLiteral("sim-key-") + QString::fromLatin1(randomToken(24));
    if (settings.ddApiKey.isEmpty())
        settings.ddApiKey = QStringLiteral("sim-dd-") + QString::fromLatin1(randomToken(24));
    if (settings.jwtSecret.isEmpty())
        settings.jwtSecret = randomToken(32);
}

// An empty result has two meanings, told apart by the string that was set: `error` for a bad
// command line, `exitText` for a requested listing. Both pointers are written without a null
// check, so the caller must pass real strings.
std::optional<SimSettings> SimOptions::parse(const QStringList &arguments, QString *error, QString *exitText) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the break platform, the update server and the log intake. "
                       "The first line on standard output is the base address."));
    parser.addHelpOption();
    // The port is the one option with a parser default, so its value can be read without asking
    // whether it was given. The others have none; their defaults live in SimSettings and are kept
    // when isSet is false.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption scenario(QStringLiteral("scenario"),
                                      QStringLiteral("Scenario to switch on (repeatable, or comma-separated)."),
                                      QStringLiteral("NAME"));
    const QCommandLineOption clientId(QStringLiteral("client-id"), QStringLiteral("Accepted OAuth2 client id."),
                                      QStringLiteral("ID"));
    const QCommandLineOption clientSecret(QStringLiteral("client-secret"),
                                          QStringLiteral("Accepted OAuth2 client secret (random by default)."),
                                          QStringLiteral("SECRET"));
    const QCommandLineOption scope(QStringLiteral("scope"), QStringLiteral("Accepted OAuth2 scope."),
                                   QStringLiteral("SCOPE"));
    const QCommandLineOption apiKey(QStringLiteral("api-key"),
                                    QStringLiteral("Accepted x-api-key of the directories (random by default)."),
                                    QStringLiteral("KEY"));
    const QCommandLineOption ddApiKey(QStringLiteral("dd-api-key"),
                                      QStringLiteral("Accepted DD-API-KEY of the log intake (random by default)."),
                                      QStringLiteral("KEY"));
    const QCommandLineOption jwtSecret(QStringLiteral("jwt-secret"),
                                       QStringLiteral("HS256 key of the issued tokens (random by default)."),
                                       QStringLiteral("SECRET"));
    const QCommandLineOption tokenLifetime(QStringLiteral("token-lifetime"),
                                           QStringLiteral("Seconds a client-credentials token lives."),
                                           QStringLiteral("SECONDS"));
    const QCommandLineOption sessionLifetime(QStringLiteral("session-lifetime"),
                                             QStringLiteral("Seconds the user's tokens of a login live."),
                                             QStringLiteral("SECONDS"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Break interval in minutes of the department preferences."),
                                      QStringLiteral("MINUTES"));
    const QCommandLineOption windowStart(QStringLiteral("window-start"),
                                         QStringLiteral("Start of today's break window (default: an hour ago)."),
                                         QStringLiteral("HH:MM"));
    const QCommandLineOption windowEnd(QStringLiteral("window-end"),
                                       QStringLiteral("End of today's break window (default: in three hours)."),
                                       QStringLiteral("HH:MM"));
    const QCommandLineOption slowMs(QStringLiteral("slow-ms"),
                                    QStringLiteral("Delay of the slow-* scenarios in milliseconds."),
                                    QStringLiteral("MS"));
    const QCommandLineOption appVersion(QStringLiteral("app-version"),
                                        QStringLiteral("Version the update feed treats as current."),
                                        QStringLiteral("VERSION"));
    const QCommandLineOption appBuild(QStringLiteral("app-build"),
                                      QStringLiteral("Build number the update feed treats as current."),
                                      QStringLiteral("BUILD"));
    const QCommandLineOption installerFile(
        QStringLiteral("installer-file"),
        QStringLiteral("A real installer named Movola-Setup-<version>+<build>.<ext>; the newer-update scenarios "
                       "offer it."),
        QStringLiteral("PATH"));
    const QCommandLineOption tokenTransport(
        QStringLiteral("token-transport"),
        QStringLiteral("Adds WEBVIEW_TOKEN_TRANSPORT (query or fragment) to --print-env."),
        QStringLiteral("TRANSPORT"));
    const QCommandLineOption pageMotion(QStringLiteral("page-motion"),
                                        QStringLiteral("full (default) or reduced: a break page without animations."),
                                        QStringLiteral("MOTION"));
    const QCommandLineOption pageRemote(
        QStringLiteral("page-remote"),
        QStringLiteral("A break page that clicks the buttons asked for on /__control/page (\"remote=1\")."));
    const QCommandLineOption printEnv(
        QStringLiteral("print-env"),
        QStringLiteral("After the base address, print the .prod.env lines for this simulator."));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("One line per request on standard error."));
    const QCommandLineOption listScenarios(QStringLiteral("list-scenarios"),
                                           QStringLiteral("Print the scenario names and leave."));
    // The parser knows only the options registered here. A new option needs its declaration above,
    // a place in this list and code below that reads it; without the second, using it would be
    // reported as an unknown option.
    parser.addOptions({port,       scenario,  clientId,      clientSecret,    scope,          apiKey,
                       ddApiKey,   jwtSecret, tokenLifetime, sessionLifetime, interval,       windowStart,
                       windowEnd,  slowMs,    appVersion,    appBuild,        tokenTransport, pageMotion,
                       pageRemote, printEnv,  verbose,       listScenarios,   installerFile});

    // parse reports problems to this function, whereas QCommandLineParser::process would print and
    // end the program itself. That is also why the help option has to be handled by hand below.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    // Help and the scenario list come before the checks of values, so "--help --port abc" still
    // prints the help. An unknown option has already failed above, even next to --help.
    if (parser.isSet(QStringLiteral("help"))) {
        *exitText = parser.helpText();
        return std::nullopt;
    }
    if (parser.isSet(listScenarios)) {
        *exitText = scenarioList();
        return std::nullopt;
    }
    // The simulator takes options only. Refusing stray words catches slips such as "--verbose
    // slow-init", where a scenario name would otherwise be ignored without notice.
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("Unexpected argument: ") + parser.positionalArguments().constFirst();
        return std::nullopt;
    }

    SimSettings settings;
    // Both macros have to be string literals, as QStringLiteral requires. A build text that is not
    // a number becomes 0 through toInt. --app-version and --app-build can replace these values
    // further down.
    settings.appVersion = QStringLiteral(MOVOLA_SIM_APP_VERSION);
    settings.appBuild = QStringLiteral(MOVOLA_SIM_APP_BUILD).toInt();

    qint64 number = 0;
    // The upper limit is tested before the cast to quint16, which would otherwise wrap: 65536
    // would turn into 0 and silently pick a free port.
    if (!parsePositive(parser.value(port), 0, &number) || number > 65535) {
        *error = QStringLiteral("--port needs a number from 0 to 65535");
        return std::nullopt;
    }
    settings.port = static_cast<quint16>(number);

    // Returns true when the option is absent, leaving the target as it was, so true means "no
    // error" and not "value set". An option given with a blank value is an error;
    // "--client-secret=" does not ask for a random secret. Values are stored trimmed.
    const auto textOption = [&](const QCommandLineOption &option, QString &target) -> bool {
        if (!parser.isSet(option))
            return true;
        const QString value = parser.value(option).trimmed();
        if (value.isEmpty()) {
            *error = QStringLiteral("--") + option.names().constFirst() + QStringLiteral(" needs a value");
            return false;
        }
        target = value;
        return true;
    };
    // Goes through a QString because textOption writes to one, while the setting holds bytes.
    // Without the option it stays empty, and fillRandomSecrets then creates the key.
    QString jwt;
    // The chain stops at the first failure, so `error` describes the earliest bad option in this
    // order.
    if (!textOption(clientId, settings.clientId) || !textOption(clientSecret, settings.clientSecret) ||
        !textOption(scope, settings.scope) || !textOption(apiKey, settings.apiKey) ||
        !textOption(ddApiKey, settings.ddApiKey) || !textOption(jwtSecret, jwt) ||
        !textOption(appVersion, settings.appVersion))
        return std::nullopt;
    settings.jwtSecret = jwt.toUtf8();

    // The generic target lets one helper serve fields of different integer types. The range is
    // checked on the 64-bit value before the cast, so each maximum must fit the type of its field
    // or the cast would change the number.
    const auto numberOption = [&](const QCommandLineOption &option, qint64 minimum, qint64 maximum,
                                  auto &target) -> bool {
        if (!parser.isSet(option))
            return true;
        qint64 value = 0;
        if (!parsePositive(parser.value(option), minimum, &value) || value > maximum) {
            *error = QStringLiteral("--") + option.names().constFirst() +
                     QStringLiteral(" needs a whole number from %1 to %2").arg(minimum).arg(maximum);
            return false;
        }
        target = static_cast<std::remove_reference_t<decltype(target)>>(value);
        return true;
    };
    // The lifetimes end at 10 * 365 * 86400 = 315360000 seconds, about ten years, which still fits
    // a 32-bit integer. The interval ends at 1440 minutes, one day, and the slow delay at 3600000
    // ms, one hour; a delay of 0 is allowed.
    if (!numberOption(tokenLifetime, 1, 10LL * 365 * 86400, settings.tokenLifetimeSeconds) ||
        !numberOption(sessionLifetime, 1, 10LL * 365 * 86400, settings.sessionLifetimeSeconds) ||
        !numberOption(interval, 1, 24 * 60, settings.intervalMinutes) ||
        !numberOption(slowMs, 0, 3600 * 1000, settings.slowMs) ||
        !numberOption(appBuild, 0, 1000000000, settings.appBuild))
        return std::nullopt;

    // The loop runs over pointers so that the option's address can pick the matching field at the
    // end. Each bound can be given alone; PreferencesFactory::build fills in one that is not a
    // valid time.
    for (const auto *option : {&windowStart, &windowEnd}) {
        if (!parser.isSet(*option))
            continue;
        const auto time = parseClock(parser.value(*option));
        if (!time) {
            *error = QStringLiteral("--") + option->names().constFirst() + QStringLiteral(" needs HH:MM");
            return std::nullopt;
        }
        (option == &windowStart ? settings.windowStart : settings.windowEnd) = *time;
    }

    if (parser.isSet(tokenTransport)) {
        // Lowering the case here means "Fragment" is accepted and the setting holds just one of
        // the two lower-case words.
        const QString transport = parser.value(tokenTransport).trimmed().toLower();
        if (transport != QLatin1String("query") && transport != QLatin1String("fragment")) {
            *error = QStringLiteral("--token-transport is query or fragment");
            return std::nullopt;
        }
        settings.tokenTransport = transport;
    }

    if (parser.isSet(installerFile)) {
        const QFileInfo file(parser.value(installerFile));
        // The path must be an existing regular file, so a directory with a fitting name is
        // refused. Only the last part of the path is tested against the installer naming scheme.
        if (!file.isFile() || !UpdateFeed::parseInstallerName(file.fileName())) {
            *error = QStringLiteral("--installer-file needs an existing Movola-Setup-<version>+<build>.<ext> file");
            return std::nullopt;
        }
        // Kept absolute, so the path stays right even if the working directory changes later.
        settings.installerFile = file.absoluteFilePath();
    }

    if (parser.isSet(pageMotion)) {
        const QString motion = parser.value(pageMotion).trimmed().toLower();
        if (motion != QLatin1String("full") && motion != QLatin1String("reduced")) {
            *error = QStringLiteral("--page-motion is full or reduced");
            return std::nullopt;
        }
        settings.reducedMotion = motion == QLatin1String("reduced");
    }

    // Repeated options and comma lists end up in one list: "--scenario slow-init,update-newer
    // --scenario slow-page" yields three names. Empty parts, as in "a,,b", are dropped.
    for (const QString &value : parser.values(scenario))
        settings.scenarios.append(value.split(QLatin1Char(','), Qt::SkipEmptyParts));
    // Names are checked here so that a typing error stops the start with a clear message.
    // "default" needs its own exception because the catalogue does not hold it. Only the
    // comparison is trimmed; the stored names keep their spaces, which ScenarioState::setActive
    // trims again.
    for (const QString &name : std::as_const(settings.scenarios)) {
        if (name.trimmed() != QLatin1String("default") && !ScenarioState::isKnown(name.trimmed())) {
            *error = QStringLiteral("Unknown scenario: ") + name.trimmed() + QStringLiteral(" (see --list-scenarios)");
            return std::nullopt;
        }
    }

    settings.printEnv = parser.isSet(printEnv);
    settings.pageRemote = parser.isSet(pageRemote);
    settings.verbose = parser.isSet(verbose);
    // Must come after the options have been read: run earlier, it would put random values where
    // the command line gave none yet, and the JWT key would then be overwritten by the assignment
    // above.
    fillRandomSecrets(settings);
    return settings;
}

} // namespace movola::platformsim

// The document-type and organisation directories against the platform simulator and scripted
// servers: every status, body shape and transport failure, the cached list and the holder.
#include "console_capture.h"
#include "scripted_http_server.h"
#include "session_rig.h"
#include "stalled_listener.h"
#include "test_clock.h"

#include "core/backend/directory/document_types_provider.h"
#include "core/backend/directory/initial_token_provider.h"
#include "core/backend/directory/organizations_notifier.h"
#include "core/config/environment_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace std::chrono_literals;
using namespace movola;
using namespace movola::test;

namespace {

// The "Exception: " prefix is part of the expected text. The refused, unknown-host and slow-answer
// rows share this message, while the connect timeout has its own.
const QString kConnection =
    QStringLiteral("Exception: Error de conexión. Por favor, verifica tu conexión a internet e intenta nuevamente.");

// Keeps the order of the list, so comparing the result also checks the order in which the types
// arrived.
QStringList typeNames(const QList<DocumentType> &types) {
    QStringList names;
    for (const auto &type : types)
        names << type.name;
    return names;
}

// The services of one test, with a bootstrap token already fetched.
struct DirectoryRig {
    // The `false` keeps the rig off the keychain. The settings are only needed by tests that
    // shorten the HTTP timeouts.
    explicit DirectoryRig(HttpClientSettings settings = {}) : rig(false, std::move(settings)) {}

    // snapshot() sets the provider going, and its time comes from tokenClock, so the test moves
    // that clock by 500 ms instead of sleeping. qWaitFor then runs the event loop until loading
    // ends. The result is false both when the wait runs out and when the load ends without a
    // value, so callers must check it before they rely on a token.
    bool fetchToken() {
        tokenProvider.snapshot();
        tokenClock.advance(500ms);
        return QTest::qWaitFor([this] { return !tokenProvider.peek().isLoading(); }) && tokenProvider.peek().hasValue();
    }
    // Returns once the lookup has finished and says nothing about its outcome. Tests read success
    // or failure from notifier.state().
    void load(const QString &number, const QString &type = QStringLiteral("CC")) {
        awaitTask(notifier.loadOrganizations(number, type));
    }

    // Members are initialised from top to bottom and each initialiser uses objects declared above
    // it, so this order must stay. Destruction runs the other way, which takes the notifier down
    // before the services and the rig it was built from.
    SessionRig rig;
    // Separate from rig.clock, so advancing it for the provider does not move the clock handed to
    // the token service.
    TestClock tokenClock;
    InitialTokenService tokenService{rig.http, rig.logger, rig.clock};
    InitialTokenProvider tokenProvider{tokenClock, tokenService};
    DocumentTypeService documentTypes{rig.http, rig.logger};
    OrganizationService organizations{rig.http, rig.logger};
    OrganizationsNotifier notifier{organizations, tokenProvider};
};

} // namespace

// One simulator process serves the whole class, and init() puts it back to its starting state
// between tests. Because Q_OBJECT stands in a source file, the generated .moc has to be included
// after the class.
class TstDirectories : public QObject {
    Q_OBJECT
    PlatformSimProcess _sim;

private Q_SLOTS:
    // If the simulator does not start, Qt Test runs none of the test functions, and the process's
    // own error text is what gets reported.
    void initTestCase() { QVERIFY2(_sim.start(), qPrintable(_sim.errorString())); }
    // Runs before each test function and each data row. Scenarios and environment overrides are
    // set inside the tests and not undone there, so the reset and the reload here are what keep
    // one row from affecting the next.
    void init() {
        QVERIFY(_sim.reset());
        loadSimulatorEnvironment(_sim);
    }

    void documentTypesArriveInOrderAndAreKept() {
        DirectoryRig d;
        DocumentTypesProvider provider(d.documentTypes);
        const QList<DocumentType> types = awaitTask(provider.read());
        QCOMPARE(typeNames(types), (QStringList{"CC", "CE", "TI", "PA", "PPT"}));
        QCOMPARE(types.first().description, QStringLiteral("Cédula de ciudadanía"));
        // The result of the second read is dropped on purpose: the proof of caching is the
        // simulator's request count, which must still be 1.
        awaitTask(provider.read());
        const QJsonArray requests = _sim.requests(QStringLiteral("/api/v1/document-types"));
        QCOMPARE(requests.size(), 1); // the list is kept until invalidated
        QCOMPARE(requests.first().toObject().value("checks").toObject().value("apiKey").toString(),
                 QStringLiteral("valid"));
    }

    // Each row fills either `scenario`, for an answer the simulator can give, or `scripted`, for
    // one it is not asked to give. The other column stays empty, and the test body uses that
    // emptiness to pick the server.
    void documentTypeFailures_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QByteArray>("scripted"); // "<status> <body>" answered by a scripted server
        QTest::addColumn<QString>("message");
        QTest::newRow("400 plain text") << "directories-400-text" << QByteArray() << "Exception: Solicitud inválida";
        QTest::newRow("400 errorMessage only")
            << "directories-400-json" << QByteArray() << "Exception: Solicitud inválida para el directorio";
        QTest::newRow("404 message") << "directories-404-json" << QByteArray() << "Exception: Recurso no encontrado";
        QTest::newRow("404 empty") << "directories-404-empty" << QByteArray()
                                   << "Exception: Error al obtener tipos de documentos: 404";
        // One bad element fails the whole list although the first is complete. The message quotes
        // the offending element and, unlike the other rows, has no "Exception: " prefix.
        QTest::newRow("element without description")
            << "" << QByteArray(R"(200 [{"id":"1","name":"CC","description":"Cédula"},{"id":"2","name":"CE"}])")
            << R"(Formato de tipo de documento inválido (description): {"id":"2","name":"CE"})";
        QTest::newRow("empty list") << "" << QByteArray("200 []") << "Exception: No se encontraron tipos de documentos";
        // The blanks around the server's message must be gone from the reported text.
        QTest::newRow("object with a message")
            << "" << QByteArray(R"(200 {"message":" Servicio en pausa "})") << "Exception: Servicio en pausa";
        QTest::newRow("object without a message") << "" << QByteArray(R"(200 {"items":[]})")
                                                  << "Exception: Formato de respuesta inesperado: Map<String, dynamic>";
        QTest::newRow("503 with error") << "" << QByteArray(R"(503 {"error":"mantenimiento"})")
                                        << "Exception: mantenimiento";
        // The trailing space matters. With it the split gives status 500 and an empty body;
        // without it indexOf would return -1 and mid(0) would make "500" the body.
        QTest::newRow("500 empty") << "" << QByteArray("500 ")
                                   << "Exception: Error 500: No se pudieron obtener los tipos de documentos";
    }
    void documentTypeFailures() {
        QFETCH(QString, scenario);
        QFETCH(QByteArray, scripted);
        QFETCH(QString, message);
        if (!scenario.isEmpty())
            QVERIFY(_sim.setScenario(scenario));
        // Splits at the first space only, so the JSON may contain blanks: "200 []" has its space
        // at index 3, giving status 200 and body "[]". For simulator rows the text is empty and
        // the server built from it is not addressed by any URL.
        const qsizetype space = scripted.indexOf(' ');
        ScriptedHttpServer server(
            {ScriptedHttpServer::Step::answer(scripted.left(space).toInt(), scripted.mid(space + 1))});
        if (!scripted.isEmpty()) {
            // Loaded before the services are built and read, so that the request goes to the
            // scripted server instead of the simulator.
            loadSimulatorEnvironment(_sim, {{"DOCUMENTS_TYPES_URL", server.url("/document-types").toString()}});
        }
        DirectoryRig d;
        DocumentTypesProvider provider(d.documentTypes);
        QCOMPARE(failureOf(provider.read()), message);
        // The failure is also kept in the provider, not just thrown at the caller that awaited the
        // read.
        QVERIFY(provider.peek().hasError());
        // Picks out the row with the incomplete element, the only message that starts this way.
        if (message.startsWith("Formato de tipo")) {
            QVERIFY(d.rig.logged(LogLevel::error,
                                 "❌ [DocumentTypeService] Error al procesar tipos de documentos: Formato"));
            // The expected text begins with the valid first element, so the log has to show the
            // data as received and not just the element that failed.
            QVERIFY(d.rig.logged(LogLevel::error, R"(❌ [DocumentTypeService] Datos recibidos: [{"id":"1")"));
        }
    }

    void documentTypeTransportFailures_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << "refused" << kConnection;
        QTest::newRow("unknown host") << "unknown-host" << kConnection;
        // An answer that takes too long after connecting counts as a connection error. Only a
        // connect that does not complete gets the separate timeout text of the next row.
        QTest::newRow("slow answer") << "slow" << kConnection;
        QTest::newRow("connect timeout") << "stalled"
                                         << "Exception: Tiempo de conexión agotado. Por favor, verifica tu conexión a "
                                            "internet e intenta nuevamente.";
    }
    void documentTypeTransportFailures() {
        QFETCH(QString, where);
        QFETCH(QString, message);
        // Created for each row but used only by "stalled". It has to outlive the request, so it is
        // declared at function level.
        StalledListener stalled;
        QString url;
        if (where == "refused")
            url = refusedUrl("/document-types").toString();
        // The .invalid top-level domain is reserved and does not resolve, so the row fails at name
        // lookup on any machine.
        if (where == "unknown-host")
            url = QStringLiteral("http://movola-nowhere.invalid/document-types");
        if (where == "stalled")
            url = stalled.url("/document-types").toString();
        if (where == "slow")
            QVERIFY(_sim.setScenario("slow-document-types"));
        // The "slow" row leaves `url` empty and so keeps the simulator's address, where the
        // scenario set above delays the answer.
        if (!url.isEmpty())
            loadSimulatorEnvironment(_sim, {{"DOCUMENTS_TYPES_URL", url}});
        // Short limits keep the timeout rows quick. The simulator's slow answer must take longer
        // than these 1.5 seconds, or the "slow answer" row would succeed.
        HttpClientSettings quick;
        quick.connectTimeout = 1500ms;
        quick.receiveTimeout = 1500ms;
        DirectoryRig d(quick);
        // Calls the service without the provider, so the test has to pass the API key itself.
        QCOMPARE(failureOf(d.documentTypes.getDocumentTypes(EnvironmentStore::instance().get("X_API_KEY"))), message);
        QVERIFY(d.rig.logged(LogLevel::error, "❌ [DocumentTypeService] Tipo de error: "));
        // None of these rows gets an HTTP response, so there is no status to log and the text
        // reads "null".
        QVERIFY(d.rig.logged(LogLevel::error, "❌ [DocumentTypeService] Código de estado: null"));
    }

    // Only the header is left out; the request itself still goes. The simulator records one
    // request with the key "missing", and its refusal becomes the error the reader sees.
    void emptyApiKeyIsNotSent() {
        loadSimulatorEnvironment(_sim, {{"X_API_KEY", ""}});
        DirectoryRig d;
        DocumentTypesProvider provider(d.documentTypes);
        QCOMPARE(failureOf(provider.read()), QStringLiteral("Exception: Falta el encabezado x-api-key"));
        QVERIFY(d.rig.logged(LogLevel::warning, "⚠️ [DocumentTypeService] API key no proporcionado"));
        const QJsonArray requests = _sim.requests(QStringLiteral("/api/v1/document-types"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().toObject().value("checks").toObject().value("apiKey").toString(),
                 QStringLiteral("missing"));
    }

    void organisationsOfKnownPeople_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("one") << "" << PlatformSimProcess::demoDocumentNumber << QStringList{"900123456"};
        QTest::newRow("several") << "" << PlatformSimProcess::severalOrganizationsNumber
                                 << QStringList{"900123456", "800765432", "901555777"};
        QTest::newRow("nit and nombre") << "" << PlatformSimProcess::legacyOrganizationNumber
                                        << QStringList{"901234567"};
        // Finding nothing is a success: this row and the next expect an empty list with no error,
        // once because of the person and once because of the whole directory.
        QTest::newRow("person without any") << "" << PlatformSimProcess::noOrganizationsNumber << QStringList{};
        QTest::newRow("empty directory") << "organizations-empty" << PlatformSimProcess::demoDocumentNumber
                                         << QStringList{};
    }
    void organisationsOfKnownPeople() {
        QFETCH(QString, scenario);
        QFETCH(QString, number);
        QFETCH(QStringList, ids);
        DirectoryRig d;
        // The token is fetched before the scenario is set, so the scenario can only affect the
        // organisation lookup.
        QVERIFY(d.fetchToken());
        if (!scenario.isEmpty())
            QVERIFY(_sim.setScenario(scenario));
        QList<OrganizationsState> seen;
        // Records the new state of each change. A lookup must publish exactly two: loading, then
        // the final result.
        connect(&d.notifier, &OrganizationsNotifier::stateChanged, this,
                [&seen](const OrganizationsState &, const OrganizationsState &next) { seen << next; });
        d.load(number);
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen.first().isLoading());
        const OrganizationsState &state = d.notifier.state();
        QVERIFY(!state.isLoading());
        QCOMPARE(state.error(), std::nullopt);
        QStringList got;
        for (const auto &organization : state.organizations())
            got << organization.id;
        // Compares lists, so the organisations must also come in the expected order.
        QCOMPARE(got, ids);
        for (const auto &organization : state.organizations())
            QVERIFY(!organization.name.isEmpty());
    }

    // The expected texts have no "Exception: " prefix: the notifier strips it for the state, while
    // the console line checked below still carries it.
    void organisationFailuresBecomeTheStateError_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("error");
        QTest::newRow("404 JSON message") << "directories-404-json"
                                          << "1020304050"
                                          << "Recurso no encontrado";
        QTest::newRow("404 empty") << "directories-404-empty"
                                   << "1020304050"
                                   << "Error al obtener organizaciones: 404";
        QTest::newRow("404 plain text") << "directories-404-text"
                                        << "1020304050"
                                        << "Recurso no encontrado";
        QTest::newRow("400 errorMessage") << "directories-400-json"
                                          << "1020304050"
                                          << "Solicitud inválida para el directorio";
        // No scenario is needed, because the simulator itself refuses a number it does not know.
        QTest::newRow("unknown person") << ""
                                        << "1999999999"
                                        << "Los datos ingresados no están asociados a un usuario válido. Por favor, "
                                           "verifica tu número de documento y organización.";
    }
    void organisationFailuresBecomeTheStateError() {
        QFETCH(QString, scenario);
        QFETCH(QString, number);
        QFETCH(QString, error);
        DirectoryRig d;
        QVERIFY(d.fetchToken());
        // A first successful lookup puts one organisation in the state. Without it the later check
        // that a failure keeps the old list would prove nothing.
        d.load(PlatformSimProcess::demoDocumentNumber);
        QCOMPARE(d.notifier.state().organizations().size(), 1);
        if (!scenario.isEmpty())
            QVERIFY(_sim.setScenario(scenario));
        // Started after the successful lookup, so the lines found below come from the failing one.
        ConsoleCapture console;
        d.load(number);
        QCOMPARE(d.notifier.state().error(), error);
        QVERIFY(!d.notifier.state().isLoading());
        QCOMPARE(d.notifier.state().organizations().size(), 1); // the list keeps its previous value
        QVERIFY(console.contains("❌ [OrganizationsNotifier] Error: Exception: "));
        QVERIFY(console.contains("🔍 [OrganizationService] Status code no es 200: "));

        // A failed lookup leaves an error beside the old list; clearing must remove both and give
        // a state equal to a new one.
        d.notifier.clearOrganizations();
        QCOMPARE(d.notifier.state(), OrganizationsState());
    }

    // The second element has neither of the name members the directory accepts, and it fails the
    // whole answer: the valid first element does not reach the state either.
    void organisationWithoutANameIsRejected() {
        ScriptedHttpServer server(
            {ScriptedHttpServer::Step::answer(200, R"([{"id":"1","name":"A"},{"nit":"2","razon":"B"}])")});
        // Only the organisations URL is replaced. The bootstrap token still comes from the
        // simulator.
        loadSimulatorEnvironment(_sim, {{"ORGANIZATIONS_URL", server.url("/organizations").toString()}});
        DirectoryRig d;
        QVERIFY(d.fetchToken());
        d.load(PlatformSimProcess::demoDocumentNumber);
        QCOMPARE(d.notifier.state().error(),
                 QStringLiteral(R"(Formato de organización inválido: {"nit":"2","razon":"B"})"));
        QVERIFY(d.notifier.state().organizations().isEmpty());
        QVERIFY(d.rig.logged(LogLevel::error, "❌ [OrganizationService] Error al procesar organizaciones: "));
        // The bootstrap token travels as the bearer and is never logged.
        const QByteArray authorization = server.requests().first().header("authorization");
        // "ey" is how the Base64 form of a JSON object opening with `{"` begins, as in a JWT.
        // "Bearer " is 7 characters long, so mid(7) below leaves the bare token to search the log
        // for.
        QVERIFY(authorization.startsWith("Bearer ey"));
        for (const QString &text : d.rig.loggedTexts())
            QVERIFY(!text.contains(QString::fromLatin1(authorization.mid(7))));
    }

    void documentNumberWithAmpersandStaysOneValue() {
        DirectoryRig d;
        QVERIFY(d.fetchToken());
        // Unescaped, the ampersand would end the number and start a second documentType parameter,
        // and the plus could be decoded as a space. The simulator must get back both values
        // exactly as given, blanks included.
        d.load(QStringLiteral("10&documentType=TI 20+3"), QStringLiteral("C C"));
        const QJsonArray requests = _sim.requests(QStringLiteral("/api/v1/organizations"));
        QCOMPARE(requests.size(), 1);
        const QJsonObject checks = requests.first().toObject().value("checks").toObject();
        QCOMPARE(checks.value("documentNumber").toString(), QStringLiteral("10&documentType=TI 20+3"));
        QCOMPARE(checks.value("documentType").toString(), QStringLiteral("C C"));
        QCOMPARE(checks.value("bearer").toString(), QStringLiteral("valid"));
    }

    void lookupWithoutABootstrapTokenFailsAtOnce() {
        // Must be set before fetchToken(), since it is the token request that has to fail.
        QVERIFY(_sim.setScenario("token-unauthorized"));
        DirectoryRig d;
        QVERIFY(!d.fetchToken());
        d.load(PlatformSimProcess::demoDocumentNumber);
        QCOMPARE(d.notifier.state().error(), QStringLiteral("Token inicial no disponible"));
        // The notifier must stop before the network: a missing token may not lead to an
        // unauthenticated request.
        QCOMPARE(_sim.requests(QStringLiteral("/api/v1/organizations")).size(), 0);
    }
};

#include "tst_directories.moc"

// Lets a runner outside this file start the class. The result is 0 when all tests passed.
int runDirectoriesTests(int argc, char **argv) {
    TstDirectories test;
    return QTest::qExec(&test, argc, argv);
}

/*
 * Checks how failures turn into the Spanish text a user reads. The tests cover taking a message
 * out of a server's answer, cleaning the text of an exception, recognising network trouble by its
 * wording, and replacing such failures when they come out of a coroutine. Apart from the coroutine
 * test, each test has a slot ending in _data that fills a table, and Qt Test runs the matching
 * slot once per row. Failures travel through the tables as std::exception_ptr, so one column can
 * hold unrelated exception types. Expected texts are compared exactly, accents and punctuation
 * included.
 */
#include "await_task.h"
#include "core/backend/app_exception.h"
#include "core/backend/dns_error_handler.h"
#include "core/backend/error_text_rules.h"
#include "core/backend/http_failure.h"
#include "core/config/config_error.h"
#include "core/platform/platform_error.h"

#include <QtTest>

#include <stdexcept>

using namespace movola;
using json = nlohmann::ordered_json;

// Table columns are stored as QVariant, which needs these types registered. The macro specialises
// a Qt template and so has to stand at global scope, before the first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(movola::HttpBody)
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString kUnknownUser = QStringLiteral("Los datos ingresados no están asociados a un usuario válido. Por favor, "
                                            "verifica tu número de documento y organización.");
const QString kTimeout =
    QStringLiteral("Tiempo de conexión agotado. Por favor, verifica tu conexión a internet e intenta nuevamente.");
const QString kConnection =
    QStringLiteral("Error de conexión. Por favor, verifica tu conexión a internet e intenta nuevamente.");
// Replaces a message that is too long to show; the text is swapped as a whole, not cut.
const QString kTooLong =
    QStringLiteral("No se pudo completar la operación. Por favor, verifica tus datos e intenta nuevamente.");
// The text of DNSErrorHandler. It resembles kConnection, which cleanErrorMessage produces, but the
// wording differs ("Verifique" against "verifica"), so the two constants cannot be merged.
const QString kFriendly = QStringLiteral("Error de conexión. Verifique su conexión a internet y vuelva a intentar.");

// The request stays empty because these tests look only at the kind and the message. Passing
// std::nullopt gives a failure without any message, which differs from one with empty text.
HttpFailure failure(HttpFailureKind kind, std::optional<QString> message) {
    return HttpFailure(kind, HttpRequest{}, std::move(message));
}

// Stands for a mistake in the program, as opposed to a failure at run time. isDNSError must not
// count it as a network failure, whatever its text says, while cleanExceptionMessage still uses
// that text.
struct ProgrammingError : std::logic_error {
    using std::logic_error::logic_error;
};

QCoro::Task<int> throwing(std::exception_ptr error) {
    std::rethrow_exception(error);
    // Not reached, but its presence makes the function a coroutine: the exception is then held in
    // the task and surfaces when the task is awaited. Without it the exception would leave the
    // plain call.
    co_return 0;
}

} // namespace

class TstErrorTextRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extractServerErrorMessage_data() {
        QTest::addColumn<HttpBody>("body");
        QTest::addColumn<std::optional<QString>>("expected");
        // A named optional of the column's exact type. std::nullopt has a type of its own and
        // would not match the column.
        const std::optional<QString> none;
        QTest::newRow("absent") << HttpBody() << none;
        QTest::newRow("message") << HttpBody(json{{"message", " Usuario no existe "}})
                                 << std::optional<QString>("Usuario no existe");
        // A null member counts as absent, so the search moves on to "error", whose text is
        // trimmed.
        QTest::newRow("null message falls to error")
            << HttpBody(json{{"message", nullptr}, {"error", "  fallo  "}}) << std::optional<QString>("fallo");
        // An empty text, unlike null, ends the search: "set" is ignored and there is no message.
        // The next row shows that blanks alone behave the same way.
        QTest::newRow("empty message stops the search") << HttpBody(json{{"message", ""}, {"error", "set"}}) << none;
        QTest::newRow("blank message is no message") << HttpBody(json{{"message", "   "}, {"error", "set"}}) << none;
        QTest::newRow("errorMessage last")
            << HttpBody(json{{"errorMessage", "tercero"}}) << std::optional<QString>("tercero");
        QTest::newRow("number converted to text") << HttpBody(json{{"error", 404}}) << std::optional<QString>("404");
        QTest::newRow("map without keys") << HttpBody(json{{"detail", "x"}}) << none;
        // A list that is already decoded gives no message, while the same list as undecoded text,
        // further down, is returned as it stands.
        QTest::newRow("decoded list") << HttpBody(json::array({"a", "b"})) << none;
        QTest::newRow("decoded number") << HttpBody(json(5)) << none;
        QTest::newRow("plain text trimmed")
            << HttpBody(QStringLiteral("  Servicio caído \n")) << std::optional<QString>("Servicio caído");
        // After trimming this is valid JSON for null, yet it is kept as the plain word because
        // only a JSON object inside the text is searched for members.
        QTest::newRow("text null literal") << HttpBody(QStringLiteral(" null ")) << std::optional<QString>("null");
        QTest::newRow("list as undecoded text")
            << HttpBody(QStringLiteral(R"(["a","b"])")) << std::optional<QString>(R"(["a","b"])");
        QTest::newRow("json map in text") << HttpBody(QStringLiteral(R"({"message":null,"error":" desde texto "})"))
                                          << std::optional<QString>("desde texto");
        // Once the text proves to be a JSON object, the lack of a known member means no message;
        // the raw JSON is not returned in its place.
        QTest::newRow("json map in text without message") << HttpBody(QStringLiteral(R"({"detail":"x"})")) << none;
        QTest::newRow("blank text") << HttpBody(QStringLiteral("   ")) << none;
    }
    void extractServerErrorMessage() {
        QFETCH(HttpBody, body);
        QFETCH(std::optional<QString>, expected);
        // The qualifier is needed: the slot has the same name and hides the free function inside
        // the class. The same holds for the two cleaning tests below.
        QCOMPARE(movola::extractServerErrorMessage(body), expected);
    }

    void cleanExceptionMessage_data() {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("expected");
        QTest::newRow("app exception") << std::make_exception_ptr(AppException("Algo pasó")) << "Algo pasó";
        // Prefixes are removed one after the other: "Error: " goes first, which exposes
        // "Exception: ".
        QTest::newRow("error then exception prefix")
            << std::make_exception_ptr(AppException("Error: Exception: La sesión expiró.")) << "La sesión expiró.";
        QTest::newRow("prefixes any case")
            << std::make_exception_ptr(std::runtime_error("EXCEPTION:   error: falla")) << "falla";
        // Markers inside the text go as well, together with the blank after them if there is one:
        // "Exception: x" leaves "x" and "Error:y" leaves "y".
        QTest::newRow("inner markers removed")
            << std::make_exception_ptr(std::runtime_error("Fallo Exception: x Error:y")) << "Fallo x y";
        QTest::newRow("unknown user") << std::make_exception_ptr(
                                             AppException("Los datos ingresados no corresponden a un usuario"))
                                      << kUnknownUser;
        QTest::newRow("logic error keeps its text, prefixes still go")
            << std::make_exception_ptr(ProgrammingError("Exception: DD missing")) << "DD missing";
    }
    void cleanExceptionMessage() {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, expected);
        QCOMPARE(movola::cleanExceptionMessage(failure), expected);
    }

    void cleanErrorMessage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // A text that is already meant for the user must come through unchanged, even though it
        // speaks of a connection error itself.
        QTest::newRow("connection text stays") << kConnection << kConnection;
        QTest::newRow("english timeout") << "Exception: The connection timeout was reached" << kTimeout;
        // The phrase is recognised whatever its case and despite the blanks around it.
        QTest::newRow("unknown user before cleaning") << "  Datos ingresados NO CORRESPONDEN  " << kUnknownUser;
        QTest::newRow("user not found")
            << "Error: User not found"
            << QStringLiteral(
                   "Usuario no encontrado. Verifica que el número de documento y la organización sean correctos.");
        QTest::newRow("invalid credentials")
            << "Invalid Credentials"
            << QStringLiteral("Credenciales inválidas. Por favor, verifica tus datos e intenta nuevamente.");
        QTest::newRow("connection error english") << "connection error (refused)" << kConnection;
        QTest::newRow("no breaks assigned")
            << "No tienes pausas asignadas todavía"
            << QStringLiteral("Aún no tienes pausas activas asignadas. Contacta a tu líder de Talento Humano.");
        QTest::newRow("session expired unchanged") << "Tu sesión expiró. Inicia sesión nuevamente."
                                                   << "Tu sesión expiró. Inicia sesión nuevamente.";
        // The limit is inclusive: 200 characters stay and 201 are replaced.
        QTest::newRow("200 characters unchanged") << QString(200, 'a') << QString(200, 'a');
        QTest::newRow("201 characters replaced") << QString(201, 'a') << kTooLong;
        // The prefix has 11 characters, so the input has 211. It survives because the limit
        // applies to the 200 left after cleaning.
        QTest::newRow("length counted after cleaning") << "Exception: " + QString(200, 'b') << QString(200, 'b');
    }
    void cleanErrorMessage() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(movola::cleanErrorMessage(text), expected);
        // Cleaning twice must give the same text as cleaning once, so that a message may pass
        // through several layers. kTimeout, for instance, mentions the connection but must not
        // turn into kConnection on the second pass.
        QCOMPARE(movola::cleanErrorMessage(movola::cleanErrorMessage(text)), expected);
    }

    void isDNSError_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<bool>("expected");
        QTest::newRow("failed host lookup")
            << std::make_exception_ptr(failure(HttpFailureKind::connectionError, "Failed host lookup: 'x'")) << true;
        // The marker in the message is enough; the kind here is unknown, not connectionError.
        QTest::newRow("socket_patch only")
            << std::make_exception_ptr(failure(HttpFailureKind::unknown, "socket_patch broke")) << true;
        QTest::newRow("lookup marker is case-sensitive")
            << std::make_exception_ptr(failure(HttpFailureKind::connectionError, "failed host lookup")) << false;
        QTest::newRow("failure without message")
            << std::make_exception_ptr(failure(HttpFailureKind::connectionError, std::nullopt)) << false;
        // An HttpFailure with this wording does not count, although a std::runtime_error with the
        // same words in another case does, further down. The type of the exception therefore
        // affects which words are accepted.
        QTest::newRow("failure saying connection error")
            << std::make_exception_ptr(failure(HttpFailureKind::connectionError, "connection error")) << false;
        QTest::newRow("app exception mentioning DNS")
            << std::make_exception_ptr(
                   AppException("Error de red al conectar con OAuth2. Verifique DNS/proxy/certificados."))
            << true;
        QTest::newRow("network unreachable")
            << std::make_exception_ptr(PlatformError("Network is unreachable")) << true;
        QTest::newRow("connection error text")
            << std::make_exception_ptr(std::runtime_error("Connection Error")) << true;
        QTest::newRow("unrelated") << std::make_exception_ptr(AppException("Usuario no encontrado")) << false;
        // The text contains "DNS", which is enough for an AppException above. Here the type
        // decides first, so a faulty configuration is not presented as a network problem.
        QTest::newRow("configuration error is not an exception")
            << std::make_exception_ptr(ConfigError("DNS_HOST missing")) << false;
        QTest::newRow("programming error is not an exception")
            << std::make_exception_ptr(ProgrammingError("dns")) << false;
        // A thrown int has no what() to examine. The answer must be false, and nothing may escape
        // from the check.
        QTest::newRow("non-standard value") << std::make_exception_ptr(42) << false;
    }
    void isDNSError() {
        QFETCH(std::exception_ptr, error);
        QFETCH(bool, expected);
        QCOMPARE(DNSErrorHandler::isDNSError(error), expected);
    }

    void executeWithDNSErrorHandlingReplacesOnlyNetworkFailures() {
        const int value = movola::test::awaitTask(
            DNSErrorHandler::executeWithDNSErrorHandling([]() -> QCoro::Task<int> { co_return 7; }));
        QCOMPARE(value, 7);

        try {
            movola::test::awaitTask(DNSErrorHandler::executeWithDNSErrorHandling(
                [] { return throwing(std::make_exception_ptr(AppException("Verifique DNS/proxy"))); }));
            // Reached only if nothing was thrown. Without it the try block would end quietly and
            // the test would pass with no failure to examine.
            QFAIL("no failure");
        } catch (const AppException &e) {
            // The type is AppException before and after, so only the message shows that the
            // failure was replaced.
            QCOMPARE(e.message(), kFriendly);
            QCOMPARE(e.toString(), "Exception: " + kFriendly);
        }

        try {
            movola::test::awaitTask(DNSErrorHandler::executeWithDNSErrorHandling(
                [] { return throwing(std::make_exception_ptr(ConfigError("DNS_KEY missing"))); }));
            QFAIL("no failure");
        } catch (const ConfigError &e) {
            // Both the type and the text survive, although the text contains "DNS".
            QCOMPARE(e.message(), "DNS_KEY missing");
        }

        try {
            // Covers the form without a result. As in throwing, the co_return after the throw is
            // what makes the lambda a coroutine.
            movola::test::awaitTask(DNSErrorHandler::executeWithDNSErrorHandling([]() -> QCoro::Task<> {
                throw failure(HttpFailureKind::receiveTimeout, "slow");
                co_return;
            }));
            QFAIL("no failure");
        } catch (const HttpFailure &e) {
            // A slow answer is not a DNS failure: "slow" carries no marker, so the original
            // HttpFailure arrives with its kind intact.
            QCOMPARE(e.kind(), HttpFailureKind::receiveTimeout);
        }
    }
};

QTEST_GUILESS_MAIN(TstErrorTextRules)
#include "tst_error_text_rules.moc"

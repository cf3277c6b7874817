/*
 * Checks the records exchanged with the directory service in both directions: requests are encoded
 * as form bodies or query strings, and JSON answers are parsed into typed records or refused with
 * ResponseFormatError. Encoded output is compared byte for byte and then decoded again, to show
 * that no value can spill into a neighbouring field. The parsing tests are table driven, with a
 * _data slot supplying the rows for the slot of the same name. How strict a parser is differs by
 * record: tokens and document types want exact types, while organizations accept several key names
 * and numeric ids.
 */
#include "core/backend/directory/document_type.h"
#include "core/backend/directory/oauth2_token_request.h"
#include "core/backend/directory/oauth2_token_response.h"
#include "core/backend/directory/organization.h"
#include "core/backend/directory/organization_service.h"
#include "core/backend/directory/organizations_state.h"
#include "core/backend/directory/response_format_error.h"
#include "core/config/form_encoding.h"

#include <QtTest>

using namespace movola;
using json = nlohmann::ordered_json;

class TstDirectoryRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A blank becomes "+", so a literal plus has to become %2B or a decoder would read it as a
    // blank. The ñ is escaped as its two UTF-8 bytes, C3 B1.
    void tokenFormKeepsFieldOrderAndEncodesEveryValue() {
        OAuth2TokenRequest request;
        request.clientId = QStringLiteral("movola desktop");
        request.clientSecret = QStringLiteral("s&e=c+r%t ñ");
        request.scope = QStringLiteral("kinetto/init kinetto/directory");
        QCOMPARE(request.toFormBody(), QByteArray("grant_type=client_credentials&client_id=movola+desktop"
                                                  "&client_secret=s%26e%3Dc%2Br%25t+%C3%B1"
                                                  "&scope=kinetto%2Finit+kinetto%2Fdirectory"));
        // A form decoder gets every value back unchanged.
        const auto fields = FormEncoding::parseQuery(request.toFormBody());
        // grant_type is not set by the test but is written first, which makes four fields and puts
        // client_secret at index 2.
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields.at(2).second, request.clientSecret);
    }

    // Since a negative expiresIn marks a refusal, a row cannot expect a negative expiry from an
    // accepted answer.
    void tokenAnswerIsReadStrictly_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<qint64>("expiresIn"); // -1: refused
        QTest::newRow("integer") << QByteArray(R"({"access_token":"a","expires_in":3600,"token_type":"Bearer","x":1})")
                                 << qint64(3600);
        QTest::newRow("fraction truncated")
            << QByteArray(R"({"access_token":"a","expires_in":3599.9,"token_type":"Bearer"})") << qint64(3599);
        // Truncation gives 0 here, where rounding down would give -1.
        QTest::newRow("negative fraction toward zero")
            << QByteArray(R"({"access_token":"a","expires_in":-0.5,"token_type":"Bearer"})") << qint64(0);
        QTest::newRow("no token_type") << QByteArray(R"({"access_token":"a","expires_in":3600})") << qint64(-1);
        QTest::newRow("null access_token")
            << QByteArray(R"({"access_token":null,"expires_in":3600,"token_type":"Bearer"})") << qint64(-1);
        QTest::newRow("expires_in as text")
            << QByteArray(R"({"access_token":"a","expires_in":"3600","token_type":"Bearer"})") << qint64(-1);
        // No conversion to text takes place for tokens, unlike the numeric ids that Organization
        // accepts.
        QTest::newRow("numeric token") << QByteArray(R"({"access_token":5,"expires_in":3600,"token_type":"Bearer"})")
                                       << qint64(-1);
        // 1e300 is far beyond the qint64 range of about 9.2e18, and converting such a double to an
        // integer is undefined in C++, so it has to be refused before the conversion.
        QTest::newRow("absurd expiry") << QByteArray(R"({"access_token":"a","expires_in":1e300,"token_type":"Bearer"})")
                                       << qint64(-1);
        // The object inside is valid; the list around it is enough for a refusal.
        QTest::newRow("list") << QByteArray(R"([{"access_token":"a","expires_in":3600,"token_type":"Bearer"}])")
                              << qint64(-1);
    }
    void tokenAnswerIsReadStrictly() {
        QFETCH(QByteArray, answer);
        QFETCH(qint64, expiresIn);
        // Each row is well-formed JSON, so a refusal comes from fromJson and not from the parser.
        const json parsed = json::parse(answer.toStdString());
        if (expiresIn < 0) {
            QVERIFY_THROWS_EXCEPTION(ResponseFormatError, OAuth2TokenResponse::fromJson(parsed));
            return;
        }
        const auto token = OAuth2TokenResponse::fromJson(parsed);
        QCOMPARE(token.accessToken, QStringLiteral("a"));
        QCOMPARE(token.expiresIn, expiresIn);
        QCOMPARE(token.tokenType, QStringLiteral("Bearer"));
    }

    // The dropdown entry uses the name as its value and the description as its label; the id does
    // not appear in it.
    void documentTypeNeedsAllThreeTexts() {
        const auto type =
            DocumentType::fromJson(json::parse(R"({"id":"1","name":"CC","description":"Cédula","extra":2})"));
        QCOMPARE(type, (DocumentType{"1", "CC", QStringLiteral("Cédula")}));
        QCOMPARE(type.toDropdownFormat(), (QVariantMap{{"value", "CC"}, {"label", QStringLiteral("Cédula")}}));
        // In turn: a missing description, a numeric id, a null name, and a JSON text in place of
        // an object.
        for (const char *bad : {R"({"id":"1","name":"CC"})", R"({"id":1,"name":"CC","description":"x"})",
                                R"({"id":"1","name":null,"description":"x"})", R"("CC")"}) {
            QVERIFY_THROWS_EXCEPTION(ResponseFormatError, DocumentType::fromJson(json::parse(bad)));
        }
    }

    void organizationAcceptsEveryNamingOfItsMembers_data() {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("id/name") << QByteArray(R"({"id":"900123456","name":"Movola"})") << "900123456"
                                 << "Movola";
        QTest::newRow("nit/nombre") << QByteArray(R"({"nit":"901234567","nombre":"Antigua"})") << "901234567"
                                    << "Antigua";
        // The number 7 becomes the text "7", so ids are texts from here on whatever the answer
        // used.
        QTest::newRow("organizationId/Name") << QByteArray(R"({"organizationId":7,"organizationName":"X"})") << "7"
                                             << "X";
        QTest::newRow("numeric id") << QByteArray(R"({"id":900123456,"name":"N"})") << "900123456"
                                    << "N";
        // A null member counts as absent, so the search goes on to the next accepted key.
        QTest::newRow("null id falls through") << QByteArray(R"({"id":null,"nit":"55","name":"N"})") << "55"
                                               << "N";
        // "First" refers to the order of preference among the keys and not to their position in
        // the object: "nombre" is written before "name", yet "A" is taken.
        QTest::newRow("first present wins") << QByteArray(R"({"nombre":"B","name":"A","id":"1","nit":"2"})") << "1"
                                            << "A";
        QTest::newRow("not trimmed") << QByteArray(R"({"id":" 1 ","name":" A "})") << " 1 "
                                     << " A ";
    }
    void organizationAcceptsEveryNamingOfItsMembers() {
        QFETCH(QByteArray, object);
        QFETCH(QString, id);
        QFETCH(QString, name);
        const auto organization = Organization::fromJson(json::parse(object.toStdString()));
        QCOMPARE(organization.id, id);
        QCOMPARE(organization.name, name);
        // Whatever keys came in, the output uses "id" and "name" in that order. The ordered json
        // type keeps insertion order, so the dumps also compare the order of the members.
        QCOMPARE(organization.toJson().dump(), (json{{"id", id.toStdString()}, {"name", name.toStdString()}}).dump());
    }

    void organizationWithoutIdOrNameIsRejectedNamingTheObject_data() {
        QTest::addColumn<QByteArray>("object");
        QTest::newRow("no name key") << QByteArray(R"({"id":"1","razonSocial":"X"})");
        // An empty text is refused just like a missing one.
        QTest::newRow("empty name") << QByteArray(R"({"id":"1","name":""})");
        QTest::newRow("no id key") << QByteArray(R"({"name":"X"})");
        QTest::newRow("all null") << QByteArray(R"({"id":null,"name":null})");
    }
    void organizationWithoutIdOrNameIsRejectedNamingTheObject() {
        QFETCH(QByteArray, object);
        // A plain try block is used because the message is compared as well as the type.
        try {
            Organization::fromJson(json::parse(object.toStdString()));
            QFAIL("accepted");
        } catch (const ResponseFormatError &e) {
            // fromJson sees only the parsed value, so whitespace from the row could not reappear
            // in the message. The rows are therefore written compactly, and the ordered json type
            // preserves their key order.
            QCOMPARE(e.message(), QStringLiteral("Formato de organización inválido: ") + QString::fromUtf8(object));
        }
    }

    // The address already has a query, so the new fields must follow v=2 with "&". The document
    // number contains "&" and "=", which unescaped would add a second documentType field.
    void organisationQueryKeepsEachValueWhole() {
        const QUrl url =
            OrganizationService::organizationsUrl(QStringLiteral("https://h.example/api/orgs?v=2"),
                                                  QStringLiteral("C C"), QStringLiteral("10&documentType=X+1"));
        // The fully encoded form is compared because the default form of toString() may show some
        // escapes decoded.
        QCOMPARE(
            url.toString(QUrl::FullyEncoded),
            QStringLiteral("https://h.example/api/orgs?v=2&documentType=C+C&documentNumber=10%26documentType%3DX%2B1"));
        const auto fields = FormEncoding::parseQuery(url.query(QUrl::FullyEncoded).toLatin1());
        // The fields are v, documentType and documentNumber; a value that broke out of its field
        // would make a fourth.
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields.at(1).second, QStringLiteral("C C"));
        QCOMPARE(fields.at(2).second, QStringLiteral("10&documentType=X+1"));
    }

    // Passing nullopt keeps the organizations, and the error survives the copy too.
    // AuthState::copyWith differs here: it clears an error that is not passed again.
    void organizationsStateErrorOnlyGoesWithAFreshState() {
        const OrganizationsState failed({{"1", "A"}}, false, QStringLiteral("falló"));
        const OrganizationsState loading = failed.copyWith(std::nullopt, true);
        QVERIFY(loading.isLoading());
        QCOMPARE(loading.error(), QStringLiteral("falló"));
        QCOMPARE(loading.organizations().size(), 1);
        QCOMPARE(OrganizationsState(), OrganizationsState({}, false, std::nullopt));
    }
};

#include "tst_directory_records.moc"

// qExec returns 0 when the whole class passes; main counts any other result as one failed class.
int runDirectoryRecordsTests(int argc, char **argv) {
    TstDirectoryRecords test;
    return QTest::qExec(&test, argc, argv);
}

#include "core/session/jwt_payload.h"

#include <QtTest>

using movola::JwtDecodeError;
using movola::JwtPayload;

namespace {

QString segment(const QByteArray &raw) {
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString token(const QByteArray &payload) {
    return QStringLiteral("eyJhbGciOiJub25lIn0.%1.c2ln").arg(segment(payload));
}

} // namespace

class TstJwtPayload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsClaimsOfEveryPaddingLength_data() {
        QTest::addColumn<QByteArray>("payload");
        // Unpadded lengths 0, 2 and 3 modulo 4 all occur among these.
        QTest::newRow("len%4==0") << QByteArray(R"({"sub":"ab"})");
        QTest::newRow("len%4==2") << QByteArray(R"({"sub":"abc"})");
        QTest::newRow("len%4==3") << QByteArray(R"({"sub":"abcd"})");
        QTest::newRow("url alphabet - and _") << QByteArray(R"({"sub":"??>>"})"); // eyJzdWIiOiI_Pz4-In0
    }
    void readsClaimsOfEveryPaddingLength() {
        QFETCH(QByteArray, payload);
        const auto claims = JwtPayload::read(token(payload));
        QVERIFY(claims.has_value());
        QCOMPARE(claims->dump(), payload.toStdString());
    }

    void paddingCoversTheThreeRemainders() {
        QSet<int> remainders;
        for (const char *p : {R"({"sub":"ab"})", R"({"sub":"abc"})", R"({"sub":"abcd"})"}) {
            remainders.insert(segment(p).size() % 4);
        }
        QCOMPARE(remainders, (QSet<int>{0, 2, 3}));
    }

    void notThreePartsIsNoPayload_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("opaque") << QStringLiteral("opaque-access-token");
        QTest::newRow("two parts") << QStringLiteral("a.b");
        QTest::newRow("four parts") << token(R"({"sub":"x"})") + QStringLiteral(".d");
        QTest::newRow("empty") << QString();
    }
    void notThreePartsIsNoPayload() {
        QFETCH(QString, token);
        QCOMPARE(JwtPayload::read(token), std::nullopt);
    }

    void undecodablePayloadsFail_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("not base64") << QStringLiteral("h.*!!.s");
        QTest::newRow("length 1 mod 4") << QStringLiteral("h.abcde.s");
        QTest::newRow("standard alphabet") << QStringLiteral("h.ab+/.s");
        QTest::newRow("not utf-8") << token("{\"sub\":\"\xff\"}");
        QTest::newRow("not json") << token("sub=1");
        QTest::newRow("json array") << token("[1,2]");
        QTest::newRow("json text") << token("\"x\"");
    }
    void undecodablePayloadsFail() {
        QFETCH(QString, token);
        QVERIFY_THROWS_EXCEPTION(JwtDecodeError, JwtPayload::read(token));
    }
};

#include "tst_jwt_payload.moc"

int runJwtPayloadTests(int argc, char **argv) {
    TstJwtPayload test;
    return QTest::qExec(&test, argc, argv);
}

/*
 * Checks two ways of cutting addresses down: withoutQuery turns a QUrl into text to show, and
 * withoutQueries shortens the addresses found inside a longer text. Qt Test runs each slot once
 * per row of the table that its _data twin fills, and each result must match exactly.
 */
#include "core/platform/address_text.h"

#include <QtTest>

using namespace movola;

class TstAddressText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addressWithoutQuery_data() {
        QTest::addColumn<QUrl>("address");
        QTest::addColumn<QString>("shown");
        // Port and path stay; the query and the fragment both go.
        QTest::newRow("query and fragment")
            << QUrl("https://h.example:8443/a/b?documentNumber=123#t=x") << "https://h.example:8443/a/b";
        QTest::newRow("user info") << QUrl("http://user:pw@h.example/x?y=1") << "http://h.example/x";
        QTest::newRow("nothing to cut") << QUrl("http://127.0.0.1:5000/orgs") << "http://127.0.0.1:5000/orgs";
    }
    void addressWithoutQuery() {
        QFETCH(QUrl, address);
        QFETCH(QString, shown);
        QCOMPARE(AddressText::withoutQuery(address), shown);
    }

    void textWithoutQueries_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("Qt's transfer failure")
            << "Error transferring http://127.0.0.1:4000/orgs?documentNumber=1234567890&x=1 - server replied: Denied"
            << "Error transferring http://127.0.0.1:4000/orgs - server replied: Denied";
        // The cut must stop before the closing quote, not at the next space, and a fragment goes
        // even where no query precedes it.
        QTest::newRow("two addresses, quoted and at the end")
            << "from 'https://a.example/p?t=secret' to https://b.example/q#access_token=abc"
            << "from 'https://a.example/p' to https://b.example/q";
        // A question mark outside an address must not start a cut.
        QTest::newRow("a question that is no address") << "¿Reintentar? sí"
                                                       << "¿Reintentar? sí";
        QTest::newRow("address without query") << "uri=https://a.example/x status=200"
                                               << "uri=https://a.example/x status=200";
    }
    void textWithoutQueries() {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QCOMPARE(AddressText::withoutQueries(text), cleaned);
    }
};

QTEST_APPLESS_MAIN(TstAddressText)
#include "tst_address_text.moc"

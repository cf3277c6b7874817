/*
 * Checks which texts OutsideJson::parse accepts, above all that nesting is allowed up to kMaxDepth
 * and refused one level beyond. Refusal shows as a discarded value rather than an exception, for
 * malformed text as well as for depth.
 */
#include "core/platform/outside_json.h"

#include <QtTest>

using movola::OutsideJson;

namespace {

// Arrays inside one another: a depth of 3 gives [[[]]].
std::string nested(int depth) {
    return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

} // namespace

class TstOutsideJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsUpToTheDepthLimit_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("object") << QByteArray(R"({"type":"LOGOUT","n":[1,2.5,null]})") << true;
        QTest::newRow("at the limit") << QByteArray::fromStdString(nested(OutsideJson::kMaxDepth)) << true;
        QTest::newRow("one level deeper") << QByteArray::fromStdString(nested(OutsideJson::kMaxDepth + 1)) << false;
        QTest::newRow("deep inside an object")
            << QByteArray::fromStdString(R"({"a":1,"b":)" + nested(OutsideJson::kMaxDepth + 5) + "}") << false;
        // Deep enough to overflow the stack of whatever copies or prints it.
        QTest::newRow("a million levels") << QByteArray::fromStdString(nested(1000000)) << false;
        QTest::newRow("not JSON") << QByteArray("logout") << false;
        QTest::newRow("cut short") << QByteArray(R"({"a":[1,)") << false;
        // The byte 0xff cannot occur in UTF-8, so the string is refused although its quotes are
        // balanced.
        QTest::newRow("invalid UTF-8") << QByteArray("\"\xff\"") << false;
    }
    void readsUpToTheDepthLimit() {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        const nlohmann::ordered_json value =
            OutsideJson::parse(std::string_view(text.constData(), size_t(text.size())));
        QCOMPARE(!value.is_discarded(), accepted);
        if (accepted) {
            // The round trip is exact only because accepted rows are written without spaces, as
            // dump() prints them, and ordered_json keeps "type" before "n" instead of sorting the
            // keys.
            QCOMPARE(QByteArray::fromStdString(value.dump()), text);
        }
    }
};

QTEST_GUILESS_MAIN(TstOutsideJson)
#include "tst_outside_json.moc"

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace movola {

// application/x-www-form-urlencoded components: letters, digits and "-._~" as they are, a space
// as "+", every other UTF-8 byte as "%XX" (upper-case hex).
class FormEncoding {
public:
    using Parameters = QList<QPair<QString, QString>>;

    static QByteArray encodeComponent(const QString &text);
    // The reverse: "+" is a space, "%XX" a byte; bytes that are not UTF-8 become U+FFFD.
    static QString decodeComponent(QByteArrayView encoded);

    // "a=1&b&c=3": pairs in order; a name repeated keeps its first position and its last value.
    static Parameters parseQuery(QByteArrayView encodedQuery);
    // Joins with "&"; a parameter whose value is empty is written as its bare name.
    static QByteArray encodeParameters(const Parameters &parameters);
    // Replaces the value of `name` in place, or appends it.
    static void set(Parameters &parameters, const QString &name, const QString &value);
};

} // namespace movola

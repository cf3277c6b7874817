/*
 * Turns name/value lists into form-encoded bytes and back. parseQuery cuts the raw query at "&"
 * and at the first "=" before it decodes, so an encoded separator stays inside its name or value,
 * and set then merges repeated names. encodeParameters writes the pairs in list order without
 * merging, and "a=" that was parsed comes back as "a".
 */
#include "core/config/form_encoding.h"

namespace movola {

namespace {

bool isUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

QByteArray FormEncoding::encodeComponent(const QString &text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    // The worst case is three output characters per byte, so the buffer does not have to grow.
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isUnreserved(c)) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            // Where char is signed, a byte above 0x7F would shift to a negative index. "é" is C3
            // A9 in UTF-8 and becomes "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

QString FormEncoding::decodeComponent(QByteArrayView encoded) {
    QByteArray plus = encoded.toByteArray();
    // This has to come before the percent decoding, or a real plus sign sent as "%2B" would end up
    // as a space.
    plus.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(plus));
}

FormEncoding::Parameters FormEncoding::parseQuery(QByteArrayView encodedQuery) {
    Parameters parameters;
    const QList<QByteArray> pieces = encodedQuery.toByteArray().split('&');
    for (const QByteArray &piece : pieces) {
        if (piece.isEmpty()) {
            continue;
        }
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0) {
            set(parameters, decodeComponent(piece), QString());
        } else {
            set(parameters, decodeComponent(piece.left(eq)), decodeComponent(piece.mid(eq + 1)));
        }
    }
    return parameters;
}

QByteArray FormEncoding::encodeParameters(const Parameters &parameters) {
    QByteArray out;
    for (const auto &[name, value] : parameters) {
        if (!out.isEmpty()) {
            out += '&';
        }
        out += encodeComponent(name);
        if (!value.isEmpty()) {
            out += '=';
            out += encodeComponent(value);
        }
    }
    return out;
}

void FormEncoding::set(Parameters &parameters, const QString &name, const QString &value) {
    for (auto &parameter : parameters) {
        if (parameter.first == name) {
            parameter.second = value;
            return;
        }
    }
    parameters.append({name, value});
}

} // namespace movola

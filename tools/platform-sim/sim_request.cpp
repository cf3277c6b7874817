/*
 * Looks up headers, query parameters and form fields in a recorded request. Query string and body
 * go through the same decodeForm, so both follow the same form rules, while header names are
 * matched without regard to case and the first match wins.
 */
#include "sim_request.h"

namespace movola::platformsim {

QByteArray SimRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool SimRequest::hasHeader(const QByteArray &name) const {
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QPair<QString, QString>> SimRequest::decodeForm(const QByteArray &encoded) {
    QList<QPair<QString, QString>> fields;
    const auto decode = [](QByteArray part) {
        // Blanks are restored before percent decoding, so an encoded plus survives: "a+b%2Bc"
        // becomes "a b+c".
        part.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
    };
    for (const QByteArray &pair : encoded.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" separates: "a=b=c" gives "a" and "b=c", and a bare "a" gets a null
        // value.
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            fields.append({decode(pair), QString()});
        else
            fields.append({decode(pair.left(equals)), decode(pair.mid(equals + 1))});
    }
    return fields;
}

QString SimRequest::queryValue(const QString &name, bool *found) const {
    // The query stays encoded until decodeForm has split it, so a "%26" inside a value isn't taken
    // for a separator.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const auto &[key, value] : decodeForm(query)) {
        if (key == name) {
            if (found)
                *found = true;
            return value;
        }
    }
    if (found)
        *found = false;
    return {};
}

QList<QPair<QString, QString>> SimRequest::formFields() const {
    return decodeForm(body);
}

bool SimRequest::contentTypeIs(const QByteArray &mimeType) const {
    const QByteArray value = header("Content-Type");
    const qsizetype semicolon = value.indexOf(';');
    return (semicolon < 0 ? value : value.left(semicolon)).trimmed().compare(mimeType, Qt::CaseInsensitive) == 0;
}

} // namespace movola::platformsim

#pragma once

#include <QString>
#include <QUrl>

namespace movola {

// Addresses as diagnostics may show them. A query string or fragment can carry a document number
// or a token, so no failure text, console line or shipped event keeps one.
struct AddressText {
    // scheme://host[:port]/path: without user info, query or fragment.
    static QString withoutQuery(const QUrl &address);
    // `text` with the query and fragment cut from every address written in it (as Qt's own
    // failure texts write the request's address).
    static QString withoutQueries(const QString &text);
};

} // namespace movola

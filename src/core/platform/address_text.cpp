#include "core/platform/address_text.h"

#include <QRegularExpression>

namespace movola {

QString AddressText::withoutQuery(const QUrl &address) {
    return address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString AddressText::withoutQueries(const QString &text) {
    // An address runs to the next blank or quote; what follows its first '?' or '#' goes.
    static const QRegularExpression address(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s?#"'<>]*)[?#][^\s"'<>]*)"));
    QString result = text;
    result.replace(address, QStringLiteral("\\1"));
    return result;
}

} // namespace movola

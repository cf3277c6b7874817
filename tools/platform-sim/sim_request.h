#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace movola::platformsim {

// One request as the simulated services see it, detached from the server's own request type so
// that it can be recorded and answered later.
class SimRequest {
public:
    QString method;
    QString path;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header of that name, compared without regard to case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // A query parameter decoded as a form field ("+" is a blank); `found` tells absent from empty.
    QString queryValue(const QString &name, bool *found = nullptr) const;
    // The body read as application/x-www-form-urlencoded, pairs in their order.
    QList<QPair<QString, QString>> formFields() const;
    bool contentTypeIs(const QByteArray &mimeType) const;

    static QList<QPair<QString, QString>> decodeForm(const QByteArray &encoded);
};

} // namespace movola::platformsim

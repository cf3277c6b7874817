#pragma once

#include "platform_sim_process.h"

#include <QJsonDocument>
#include <QString>

namespace movola::test {

// Speaks to the simulator the way the program does: the token form, the directories and the
// init request with its headers. Each call blocks until the answer (or a time-out) arrives.
class PlatformSimClient {
public:
    using Reply = PlatformSimProcess::Reply;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit PlatformSimClient(PlatformSimProcess &sim) : _sim(sim) {}

    Reply requestToken(const QString &clientId, const QString &clientSecret, const QString &scope,
                       const QString &grantType = QStringLiteral("client_credentials"));
    // A valid client-credentials token, or an empty text when the endpoint refuses.
    QString clientToken();

    Reply documentTypes(const QByteArray &apiKey);
    Reply organizations(const QString &token, const QString &documentType, const QString &documentNumber);
    // The login request; `headers` replace the program's usual x-norvane-* headers when given.
    Reply login(const QString &token, const QString &organizationId, const QString &documentType,
                const QString &documentNumber, const Headers &headers = defaultLoginHeaders());
    Reply login(const QString &token, const QByteArray &body, const Headers &headers = defaultLoginHeaders());

    static Headers defaultLoginHeaders();
    static QJsonDocument json(const Reply &reply) { return QJsonDocument::fromJson(reply.body); }

private:
    PlatformSimProcess &_sim;
};

} // namespace movola::test

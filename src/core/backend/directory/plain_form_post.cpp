/*
 * Sends one form and waits for the answer under two timers that take turns. The connect timer runs
 * until the first sign of life, after which the idle timer is restarted by each further sign.
 * Whichever expires aborts the reply, and that resumes the waiting coroutine. The outcome is
 * copied into locals first, then the connection is torn down, and only then is the result returned
 * or the error thrown.
 */
#include "core/backend/directory/plain_form_post.h"

#include "core/backend/directory/oauth2_token_request.h"
#include "core/platform/reply_abort.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace movola {

QCoro::Task<PlainFormPost::Result> PlainFormPost::post(QUrl url, QByteArray formBody) {
    // A relative address such as "/token" counts as valid for QUrl, so the scheme and the host are
    // checked separately.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        throw PlainRequestError(QStringLiteral("Invalid URL"));
    }
    // A manager of its own: nothing is shared with the program's client, and destroying it
    // closes the connection.
    auto network = std::make_unique<QNetworkAccessManager>();
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    request.setRawHeader("content-type", OAuth2TokenRequest::kContentType);
    QPointer<QNetworkReply> reply = network->post(request, formBody);

    QString expired;
    const auto expire = [&expired, reply](const QString &what) {
        // The first expiry wins: its text is kept and later ones are ignored, so the error names
        // the timer that ended the wait.
        if (!expired.isEmpty() || !reply)
            return;
        expired = what;
        abortFromEventLoop(reply);
    };
    auto connectTimer = _clock.createTimer();
    auto idleTimer = _clock.createTimer();
    connectTimer->setSingleShot(true);
    idleTimer->setSingleShot(true);
    const QString connectText = QStringLiteral("Connection timed out after %1 ms").arg(_connectTimeout.count());
    const QString idleText = QStringLiteral("Connection idle for %1 ms").arg(_idleTimeout.count());
    QObject::connect(connectTimer.get(), &Timer::timeout, reply, [&expire, connectText] { expire(connectText); });
    QObject::connect(idleTimer.get(), &Timer::timeout, reply, [&expire, idleText] { expire(idleText); });
    const auto alive = [&connectTimer, &idleTimer, this] {
        connectTimer->stop();
        idleTimer->start(_idleTimeout);
    };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, alive);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [alive](qint64 sent, qint64) {
        // A report of zero bytes sent proves no connection, so it must not stop the connect timer.
        if (sent > 0)
            alive();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, alive);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, alive);
    connectTimer->start(_connectTimeout);

    co_await reply.data();
    connectTimer->stop();
    idleTimer->stop();

    Result result;
    std::optional<QString> failure;
    if (!reply) {
        failure = QStringLiteral("Connection closed");
    } else {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Checked before the status, because the idle timer can expire after the headers have
        // arrived. A status exists then, but the body may be cut short.
        if (!expired.isEmpty()) {
            failure = expired;
        } else if (!status.isValid()) {
            failure = reply->errorString();
        } else {
            result.status = status.toInt();
            result.body = reply->readAll();
        }
        // Detached before the abort, so that no late signal calls the handlers, which refer to
        // this call's local variables and would restart the idle timer.
        QObject::disconnect(reply, nullptr, reply, nullptr);
        reply->abort();
    }
    // The reply is the manager's child: both go, and with them the connection.
    network->clearConnectionCache();
    network.reset();
    if (failure)
        throw PlainRequestError(*failure);
    co_return result;
}

} // namespace movola

#include "core/backend/http_client.h"

#include "core/platform/delete_later.h"
#include "core/platform/reply_abort.h"
#include "core/platform/platform_error.h"

#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSslError>

namespace movola {

namespace {

// The three timeouts of one exchange, on the program's clock. Until the connection shows life the
// connect timeout runs; while the body is written, the send timeout; once the request is out, the
// receive timeout, restarted by every sign of the answer.
class ExchangeTimeouts {
public:
    ExchangeTimeouts(Clock &clock, const HttpClientSettings &settings, QNetworkReply *reply)
        : _settings(settings), _reply(reply), _connect(clock.createTimer()), _send(clock.createTimer()),
          _receive(clock.createTimer()) {
        for (Timer *timer : {_connect.get(), _send.get(), _receive.get()}) {
            timer->setSingleShot(true);
        }
        QObject::connect(_connect.get(), &Timer::timeout, reply,
                         [this] { expire(HttpFailureKind::connectionTimeout); });
        QObject::connect(_send.get(), &Timer::timeout, reply, [this] { expire(HttpFailureKind::sendTimeout); });
        QObject::connect(_receive.get(), &Timer::timeout, reply, [this] { expire(HttpFailureKind::receiveTimeout); });

        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [this](qint64 sent, qint64) {
            if (sent > 0 && !_requestSent) {
                _connect->stop();
                _send->start(_settings.sendTimeout);
            }
        });
        QObject::connect(reply, &QNetworkReply::requestSent, reply, [this] {
            _requestSent = true;
            _connect->stop();
            _send->stop();
            _receive->start(_settings.receiveTimeout);
        });
        const auto answering = [this] {
            _connect->stop();
            _send->stop();
            _receive->start(_settings.receiveTimeout);
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, answering);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, answering);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, answering);
        QObject::connect(reply, &QNetworkReply::redirected, reply, [this] {
            // A new exchange begins, maybe with another host.
            _requestSent = false;
            _send->stop();
            _receive->stop();
            _connect->start(_settings.connectTimeout);
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] { stopAll(); });
        _connect->start(_settings.connectTimeout);
    }

    std::optional<HttpFailureKind> expired() const { return _expired; }

    void stopAll() {
        _connect->stop();
        _send->stop();
        _receive->stop();
    }

private:
    void expire(HttpFailureKind kind) {
        if (_expired || !_reply) {
            return;
        }
        _expired = kind;
        stopAll();
        // The abort resumes the awaiting request, which ends this object.
        abortFromEventLoop(_reply);
    }

    const HttpClientSettings &_settings;
    QPointer<QNetworkReply> _reply;
    std::unique_ptr<Timer> _connect;
    std::unique_ptr<Timer> _send;
    std::unique_ptr<Timer> _receive;
    bool _requestSent = false;
    std::optional<HttpFailureKind> _expired;
};

bool isHttpStatusError(QNetworkReply::NetworkError error) {
    // Qt reports 4xx and 5xx statuses as errors of these two ranges; here they are answers.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

struct TransportClass {
    HttpFailureKind kind;
    HttpTransportCause cause;
};

// `certificateRejected`: the reply reported certificate errors before its handshake failed. A
// handshake that fails without any (an alert from the server, no common protocol) is a failed
// connection, not a bad certificate.
TransportClass classifyTransport(QNetworkReply::NetworkError error, bool certificateRejected) {
    using Kind = HttpFailureKind;
    using Cause = HttpTransportCause;
    switch (error) {
    case QNetworkReply::TimeoutError:
        return {Kind::connectionTimeout, Cause::timedOut};
    case QNetworkReply::ProxyTimeoutError:
        return {Kind::connectionTimeout, Cause::proxy};
    case QNetworkReply::SslHandshakeFailedError:
        return certificateRejected ? TransportClass{Kind::badCertificate, Cause::unspecified}
                                   : TransportClass{Kind::connectionError, Cause::tlsHandshake};
    case QNetworkReply::OperationCanceledError:
        return {Kind::cancel, Cause::unspecified};
    case QNetworkReply::ConnectionRefusedError:
        return {Kind::connectionError, Cause::refused};
    case QNetworkReply::RemoteHostClosedError:
        return {Kind::connectionError, Cause::closed};
    case QNetworkReply::HostNotFoundError:
        return {Kind::connectionError, Cause::hostLookup};
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return {Kind::connectionError, Cause::network};
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return {Kind::connectionError, Cause::unspecified};
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::UnknownProxyError:
        return {Kind::connectionError, Cause::proxy};
    default:
        return {Kind::unknown, Cause::unspecified};
    }
}

// Whether Qt sends a request for `uri` through a proxy (the application's or the system's). Qt
// reports a proxy that refuses or drops the connection much like the server itself doing so.
bool goesThroughProxy(const QUrl &uri) {
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(uri));
    return !proxies.isEmpty() && proxies.first().type() != QNetworkProxy::NoProxy &&
           proxies.first().type() != QNetworkProxy::DefaultProxy;
}

QString timeoutMessage(HttpFailureKind kind, std::chrono::milliseconds limit) {
    const QString ms = QString::number(limit.count());
    switch (kind) {
    case HttpFailureKind::connectionTimeout:
        return QStringLiteral("The connection took longer than %1 ms and was aborted.").arg(ms);
    case HttpFailureKind::sendTimeout:
        return QStringLiteral("Sending the request took longer than %1 ms and was aborted.").arg(ms);
    default:
        return QStringLiteral("No data was received for %1 ms; the request was aborted.").arg(ms);
    }
}

HttpHeaders responseHeaders(const QNetworkReply &reply) {
    HttpHeaders headers;
    for (const auto &pair : reply.rawHeaderPairs()) {
        headers.append({QString::fromLatin1(pair.first), QString::fromUtf8(pair.second)});
    }
    return headers;
}

} // namespace

HttpClient::HttpClient(Clock &clock, HttpClientSettings settings)
    : _clock(clock), _settings(std::move(settings)), _network(std::make_unique<QNetworkAccessManager>()) {
    _network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::get(QUrl uri, HttpHeaders headers, QVariantMap extra) {
    HttpRequest request;
    request.method = "GET";
    request.uri = std::move(uri);
    request.headers = std::move(headers);
    request.extra = std::move(extra);
    co_return co_await send(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::post(QUrl uri, HttpBody body, HttpHeaders headers, QVariantMap extra) {
    HttpRequest request;
    request.method = "POST";
    request.uri = std::move(uri);
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.extra = std::move(extra);
    co_return co_await send(std::move(request));
}

// Where a download's bytes go while the exchange runs.
struct HttpClient::Sink {
    QFile *file = nullptr;
    DownloadProgress onProgress;
    std::optional<QString> writeError;
};

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    co_return co_await exchange(std::move(request), nullptr);
}

QCoro::Task<HttpResponse> HttpClient::download(QUrl uri, QString filePath, DownloadProgress onProgress) {
    QFile file(filePath);
    // A new file, so that no permission of an earlier one (an execute bit) carries over.
    if (file.exists() && !file.remove()) {
        throw PlatformError(QStringLiteral("No se pudo reemplazar %1: %2").arg(filePath, file.errorString()));
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        throw PlatformError(QStringLiteral("No se pudo escribir %1: %2").arg(filePath, file.errorString()));
    }
    Sink sink{&file, std::move(onProgress), std::nullopt};
    HttpRequest request;
    request.method = "GET";
    request.uri = std::move(uri);
    HttpResponse response = co_await exchange(std::move(request), &sink);
    if (!sink.writeError && !file.flush()) {
        sink.writeError = file.errorString();
    }
    file.close();
    if (sink.writeError) {
        throw PlatformError(QStringLiteral("No se pudo escribir %1: %2").arg(filePath, *sink.writeError));
    }
    co_return response;
}

QCoro::Task<HttpResponse> HttpClient::exchange(HttpRequest request, Sink *sink) {
    request.method = request.method.toUpper();
    request.headers = mergeHttpHeaders(_settings.defaultHeaders, request.headers);
    notifyRequest(request);

    QNetworkRequest networkRequest(request.uri);
    for (const auto &header : std::as_const(request.headers)) {
        networkRequest.setRawHeader(header.first.toLatin1(), header.second.toUtf8());
    }
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(_settings.maxRedirects);

    // Qt never reports an empty body as sent, so a slow answer would count against the connect
    // timeout: a request without a body goes out without an upload device, and a method that
    // carries a body states its empty length itself.
    const QByteArray payload = request.body.encode();
    QNetworkReply *sent = nullptr;
    if (payload.isEmpty()) {
        if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
            networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        }
        sent = _network->sendCustomRequest(networkRequest, request.method);
    } else {
        sent = _network->sendCustomRequest(networkRequest, request.method, payload);
    }
    DeletedLater<QNetworkReply> reply(sent);
    auto certificateRejected = std::make_shared<bool>(false);
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, reply.get(),
                     [certificateRejected](const QList<QSslError> &errors) {
                         if (!errors.isEmpty()) {
                             *certificateRejected = true;
                         }
                     });
    const auto accepted = [this](const QVariant &status) {
        return status.isValid() && status.toInt() >= _settings.minAcceptedStatus &&
               status.toInt() <= _settings.maxAcceptedStatus;
    };
    if (sink) {
        // Only the bytes of an accepted answer go to the file; a refusal's body stays with the
        // response. Bytes are taken as they come, so a large file never sits in memory.
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&, raw = reply.get()] {
            if (!accepted(raw->attribute(QNetworkRequest::HttpStatusCodeAttribute)) || sink->writeError) {
                return;
            }
            const QByteArray chunk = raw->readAll();
            if (sink->file->write(chunk) != chunk.size()) {
                sink->writeError = sink->file->errorString();
                raw->abort();
            }
        });
        if (sink->onProgress) {
            QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                             [&, raw = reply.get()](qint64 received, qint64 total) {
                                 if (!accepted(raw->attribute(QNetworkRequest::HttpStatusCodeAttribute))) {
                                     return;
                                 }
                                 // Qt closes a download of unknown size with total = received; the
                                 // server never gave a size, so neither does the report.
                                 const bool sized = raw->header(QNetworkRequest::ContentLengthHeader).isValid();
                                 sink->onProgress(received, sized ? total : -1);
                             });
        }
    }
    std::optional<HttpFailureKind> expired;
    {
        ExchangeTimeouts timeouts(_clock, _settings, reply.get());
        co_await reply.get();
        timeouts.stopAll();
        expired = timeouts.expired();
    }
    if (sink && sink->writeError) {
        // The file failed, not the network: the caller reports the file.
        co_return HttpResponse{};
    }

    if (expired) {
        const auto limit = *expired == HttpFailureKind::connectionTimeout ? _settings.connectTimeout
                           : *expired == HttpFailureKind::sendTimeout     ? _settings.sendTimeout
                                                                          : _settings.receiveTimeout;
        HttpFailure failure(*expired, request, timeoutMessage(*expired, limit));
        notifyFailure(failure);
        throw failure;
    }

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports a 400 as ProtocolInvalidOperationError; with a status it is an answer all the same.
    const bool answered = error == QNetworkReply::NoError || isHttpStatusError(error) ||
                          (error == QNetworkReply::ProtocolInvalidOperationError && statusAttribute.isValid());
    if (answered) {
        HttpResponse response;
        if (statusAttribute.isValid()) {
            response.statusCode = statusAttribute.toInt();
        }
        response.headers = responseHeaders(*reply);
        if (sink && accepted(statusAttribute)) {
            const QByteArray rest = reply->readAll();
            if (sink->file->write(rest) != rest.size()) {
                throw PlatformError(sink->file->errorString());
            }
        } else {
            // After a redirect Qt joins the headers of every hop ("application/x-empty,
            // application/json"); the type of this body is the last one.
            const QString contentType = httpHeaderValue(response.headers, QStringLiteral("Content-Type"))
                                            .section(QLatin1Char(','), -1)
                                            .trimmed();
            response.body = HttpBody::decode(reply->readAll(), contentType);
        }
        if (accepted(statusAttribute)) {
            notifyResponse(request, response);
            co_return response;
        }
        const QString message = response.statusCode
                                    ? QStringLiteral("The server answered with status %1.").arg(*response.statusCode)
                                    : QStringLiteral("The server's answer carries no status.");
        HttpFailure failure(HttpFailureKind::badResponse, request, message, std::nullopt, std::move(response));
        notifyFailure(failure);
        throw failure;
    }

    TransportClass transport = classifyTransport(error, *certificateRejected);
    if (transport.kind == HttpFailureKind::connectionError && transport.cause != HttpTransportCause::tlsHandshake &&
        goesThroughProxy(request.uri)) {
        transport.cause = HttpTransportCause::proxy;
    }
    const HttpFailureKind kind = transport.kind;
    QString message;
    if (error == QNetworkReply::HostNotFoundError) {
        // The name-resolution marker that the DNS classifier and the logging hook look for.
        message = QStringLiteral("Failed host lookup: '%1' (%2)").arg(reply->url().host(), reply->errorString());
    } else if (kind == HttpFailureKind::cancel) {
        message = QStringLiteral("The request was cancelled.");
    } else {
        message = reply->errorString();
    }
    HttpFailure failure(kind, request, message, reply->errorString(), std::nullopt, transport.cause);
    notifyFailure(failure);
    throw failure;
}

void HttpClient::notifyRequest(HttpRequest &request) {
    if (!_interceptor) {
        return;
    }
    try {
        _interceptor->onRequest(request);
    } catch (...) {
    }
}

void HttpClient::notifyResponse(const HttpRequest &request, const HttpResponse &response) {
    if (!_interceptor) {
        return;
    }
    try {
        _interceptor->onResponse(request, response);
    } catch (...) {
    }
}

void HttpClient::notifyFailure(const HttpFailure &failure) {
    if (!_interceptor) {
        return;
    }
    try {
        _interceptor->onFailure(failure);
    } catch (...) {
    }
}

} // namespace movola

#pragma once

#include "core/backend/http_client_settings.h"
#include "core/backend/http_failure.h"
#include "core/backend/http_interceptor.h"
#include "core/backend/http_request.h"
#include "core/backend/http_response.h"
#include "core/platform/clock.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace movola {

// The one HTTP client of the backend services. A response with a status below 500 is returned
// whatever its status (each service decides by it); a status of 500 or more, or none, raises
// HttpFailure of kind badResponse with the response; transport failures raise HttpFailure without
// one. The accepted range is a setting: the update service takes only 200 to 299. Certificates are always verified;
// failures are never retried. Several requests may run at once on the UI thread.
class HttpClient {
public:
    explicit HttpClient(Clock &clock, HttpClientSettings settings = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // The client's one hook (the HTTP logging interceptor in the program).
    void setInterceptor(std::shared_ptr<HttpInterceptor> interceptor) { _interceptor = std::move(interceptor); }
    const HttpClientSettings &settings() const { return _settings; }

    QCoro::Task<HttpResponse> get(QUrl uri, HttpHeaders headers = {}, QVariantMap extra = {});
    QCoro::Task<HttpResponse> post(QUrl uri, HttpBody body, HttpHeaders headers = {}, QVariantMap extra = {});
    // Any method; `request.headers` are merged over the default headers.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // (received bytes, total bytes or -1 when the server gives no size)
    using DownloadProgress = std::function<void(qint64 received, qint64 total)>;
    // GETs `uri` into the file at `filePath` as raw bytes, written as they arrive (the file is
    // created or truncated; it is owner-only from the start). The response comes back without a
    // body. Failures as for send(); a file that cannot be written raises PlatformError.
    QCoro::Task<HttpResponse> download(QUrl uri, QString filePath, DownloadProgress onProgress = {});

private:
    struct Sink;
    QCoro::Task<HttpResponse> exchange(HttpRequest request, Sink *sink);
    void notifyRequest(HttpRequest &request);
    void notifyResponse(const HttpRequest &request, const HttpResponse &response);
    void notifyFailure(const HttpFailure &failure);

    Clock &_clock;
    HttpClientSettings _settings;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::shared_ptr<HttpInterceptor> _interceptor;
};

} // namespace movola

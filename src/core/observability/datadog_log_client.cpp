/*
 * Turns messages into JSON events and posts them to the log intake over HTTPS. Ordinary events
 * pass through log() into a queue, which flush() empties batch by batch; the _sending flag keeps
 * those flushes from overlapping, and each finished flush starts or schedules the next while
 * events remain. deliver() skips the queue and the flag, and hands the intake's answer to its
 * caller. Both paths share buildEvent(), which reads the session context at the moment of the
 * call, and post(), which limits the waiting time and judges the reply.
 */
#include "core/observability/datadog_log_client.h"

#include "core/observability/platform_error_hook.h"
#include "core/platform/address_text.h"
#include "core/platform/delete_later.h"
#include "core/platform/reply_abort.h"

#include <QCoro/QCoroNetworkReply>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringList>

namespace movola {

namespace {

using json = nlohmann::ordered_json;

std::string utf8(const QString &text) {
    return text.toStdString();
}

// Keeps the key with a JSON null when there is no value, unlike the optional fields that
// buildEvent() leaves out.
json optionalText(const std::optional<QString> &value) {
    return value ? json(utf8(*value)) : json(nullptr);
}

} // namespace

DatadogLogClient::DatadogLogClient(ObservabilityConfig config, ObservabilityLogContext &context,
                                   AppVersionCache &versions, Clock &clock, DatadogLogClientSettings settings,
                                   QObject *parent)
    : QObject(parent), _config(std::move(config)), _context(context), _versions(versions), _clock(clock),
      _settings(settings), _flushTimer(clock.createTimer()), _network(std::make_unique<QNetworkAccessManager>()) {
    // Single-shot, because flush() itself decides whether another round is needed.
    _flushTimer->setSingleShot(true);
    connect(_flushTimer.get(), &Timer::timeout, this, [this] { startFlush(); });
}

DatadogLogClient::~DatadogLogClient() = default;

QUrl DatadogLogClient::intakeUriForSite(const QString &site, const QString &intakeHostPrefix) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(intakeHostPrefix + site.trimmed().toLower());
    url.setPath(QStringLiteral("/api/v2/logs"));
    return url;
}

QString DatadogLogClient::machineName() {
    const QString name = QHostInfo::localHostName();
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

QString DatadogLogClient::hostLabel(const std::optional<QString> &userId, const QString &machineName) {
    if (!userId || userId->isEmpty()) {
        return machineName;
    }
    QString safe = *userId;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                             u == '_' || u == '-';
        if (!allowed) {
            c = QLatin1Char('-');
        }
    }
    return (QStringLiteral("movola-") + safe).left(200);
}

void DatadogLogClient::log(const QString &message, const QString &status,
                           const std::optional<nlohmann::ordered_json> &attributes,
                           const std::optional<nlohmann::ordered_json> &diagnostics) {
    if (!_config.enabled) {
        return;
    }
    try {
        // The event is built here rather than at sending time, so it keeps the session and user
        // that were current when the message was logged.
        enqueue(buildEvent(message, status, attributes, diagnostics));
    } catch (...) {
        // Logging never fails its caller.
    }
}

QCoro::Task<bool> DatadogLogClient::deliver(const QString &message, const QString &status,
                                            const std::optional<nlohmann::ordered_json> &attributes,
                                            const std::optional<nlohmann::ordered_json> &diagnostics) {
    if (!_config.enabled) {
        co_return false;
    }
    try {
        // The brackets make a one-element array, the same body shape takeBatch() produces. The
        // replace handler substitutes invalid UTF-8 instead of letting dump() throw, which would
        // lose the event.
        const json event = buildEvent(message, status, attributes, diagnostics);
        co_return co_await post(QByteArray("[") +
                                QByteArray::fromStdString(event.dump(-1, ' ', false, json::error_handler_t::replace)) +
                                QByteArray("]"));
    } catch (...) {
        co_return false;
    }
}

// Order matters: the attributes are merged after the standard fields and overwrite any with the
// same key, and crash_diagnostics is written last, so no attribute can replace it. Login details
// are added only while no user id is set.
json DatadogLogClient::buildEvent(const QString &message, const QString &status,
                                  const std::optional<nlohmann::ordered_json> &attributes,
                                  const std::optional<nlohmann::ordered_json> &diagnostics) const {
    const auto &userId = _context.userId();
    const bool authenticated = userId.has_value();
    const bool attempting = !authenticated && _context.hasLoginAttempt();

    QStringList tags{QStringLiteral("env:") + _config.env, QStringLiteral("service:") + _config.service};
    if (_context.sessionId()) {
        tags << QStringLiteral("session_id:") + *_context.sessionId();
    }
    if (authenticated) {
        tags << QStringLiteral("auth:authenticated");
    } else if (attempting) {
        tags << QStringLiteral("auth:login_attempt");
    }
    // Presence alone sets the tag: an empty diagnostics object still marks the event as a crash,
    // although no crash_diagnostics field is written below.
    if (diagnostics) {
        tags << QStringLiteral("crash_report:true");
    }

    const QString machine = machineName();
    json event;
    // Passed through AddressText first, so the text sent can differ from the one the caller gave.
    event["message"] = utf8(AddressText::withoutQueries(message));
    event["service"] = utf8(_config.service);
    event["status"] = utf8(status);
    event["ddsource"] = "quillon";
    event["ddtags"] = utf8(tags.join(QLatin1Char(',')));
    event["hostname"] = utf8(hostLabel(userId, machine));
    event["device.machine_name"] = utf8(machine);
    if (_versions.isKnown()) {
        event["app.version"] = utf8(*_versions.version());
        event["app.build"] = utf8(*_versions.build());
        event["app.version_full"] = utf8(_versions.versionFull());
    }
    if (_context.sessionId()) {
        event["app.session_id"] = utf8(*_context.sessionId());
    }
    if (authenticated) {
        event["user_id"] = utf8(*userId);
        json usr;
        usr["id"] = utf8(*userId);
        if (_context.organizationId()) {
            usr["organization_id"] = utf8(*_context.organizationId());
        }
        event["usr"] = std::move(usr);
    } else if (attempting) {
        json login;
        login["organization_id"] = optionalText(_context.loginOrganizationId());
        login["document_type"] = optionalText(_context.loginDocumentType());
        login["document_suffix"] = optionalText(_context.loginDocumentSuffix());
        event["login"] = std::move(login);
    }
    if (attributes && attributes->is_object()) {
        for (const auto &[key, value] : attributes->items()) {
            if (!value.is_null()) {
                event[key] = value;
            }
        }
    }
    if (diagnostics && !diagnostics->empty()) {
        event["crash_diagnostics"] = *diagnostics;
    }
    return event;
}

void DatadogLogClient::enqueue(json event) {
    _queue.append(std::move(event));
    // At the default size, the 25th waiting event triggers the flush. If a post is in flight, that
    // flush returns at once and the event stays queued until the running one finishes.
    if (_queue.size() >= _settings.batchSize) {
        startFlush();
        return;
    }
    scheduleFlush();
}

// Runs for each event below the batch size, so a steady trickle keeps postponing the post until
// the batch size is reached.
void DatadogLogClient::scheduleFlush() {
    _flushTimer->start(_settings.quietPeriod);
}

void DatadogLogClient::startFlush() {
    spawnDetached(flush());
}

// Serializes from the front of the queue until the count or byte limit is met, then removes
// exactly what it took. The events leave the queue before the post, so a failed post does not
// bring them back.
QByteArray DatadogLogClient::takeBatch() {
    QByteArray body("[");
    int taken = 0;
    while (taken < _queue.size() && taken < _settings.maxEventsPerPost) {
        const QByteArray event =
            QByteArray::fromStdString(_queue[taken].dump(-1, ' ', false, json::error_handler_t::replace));
        // The closing bracket and, after the first event, a comma.
        const qsizetype grown = body.size() + (taken > 0 ? 1 : 0) + event.size() + 1;
        // The first event is exempt, otherwise an oversized one would block the queue for good.
        // With the 5,000,000 limit, a first event of 3,000,000 bytes makes the body 3,000,001; a
        // second of 2,000,000 would bring it to 5,000,003 with comma and bracket, so it waits for
        // the next post.
        if (taken > 0 && grown > _settings.maxBytesPerPost) {
            break;
        }
        if (taken > 0) {
            body += ',';
        }
        body += event;
        ++taken;
    }
    body += ']';
    _queue.remove(0, taken);
    return body;
}

QCoro::Task<> DatadogLogClient::flush() {
    // Stopping the timer is harmless even when the next check returns early: either the queue is
    // empty, or the flush in flight looks at the queue again when it ends.
    _flushTimer->stop();
    if (_sending || _queue.isEmpty()) {
        co_return;
    }
    // Set before the first suspension, so a flush started during the post sees it and returns.
    _sending = true;
    const QByteArray batch = takeBatch();

    // The client can be destroyed while the post is awaited; no member may be touched afterwards
    // until this pointer has been checked.
    QPointer<DatadogLogClient> self(this);
    try {
        co_await post(batch);
    } catch (...) {
        // The batch is lost; shipping goes on with the next one.
    }
    if (!self) {
        co_return;
    }
    // Must be cleared before the follow-up below, since a flush started while it is still set
    // would return without sending.
    _sending = false;
    // Events that arrived during the post, or a backlog's next part, go out on their own, not only
    // after some later event.
    if (_queue.size() >= _settings.batchSize) {
        startFlush();
    } else if (!_queue.isEmpty()) {
        scheduleFlush();
    }
}

// Takes the body by value so that the coroutine owns it across the await. Nothing is retried here;
// the result only tells the caller whether the intake accepted.
QCoro::Task<bool> DatadogLogClient::post(QByteArray body) {
    QNetworkRequest request(_config.intakeUri());
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    request.setRawHeader("DD-API-KEY", _config.apiKey.toUtf8());
    // The key header must never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    DeletedLater<QNetworkReply> reply(_network->post(request, body));
    // A weak pointer to the reply, so the timeout callback and the code after the await can tell
    // whether it still exists.
    QPointer<QNetworkReply> guard(reply.get());
    auto timeout = _clock.createTimer();
    timeout->setSingleShot(true);
    // Aborting finishes the reply with an error, which resumes the await below and makes the
    // result false.
    connect(timeout.get(), &Timer::timeout, reply.get(), [guard] { abortFromEventLoop(guard); });
    timeout->start(_settings.postTimeout);
    co_await reply.get();
    timeout->stop();
    bool accepted = false;
    if (guard) {
        const int status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Both tests are needed: an unfollowed redirect such as 302 reports no network error but
        // is not an acceptance. Without an HTTP answer the status attribute is missing and reads
        // as 0, which also fails.
        accepted = guard->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        if (guard->isOpen()) {
            guard->readAll();
        }
    }
    // Each batch on a fresh connection: drop the one just used, whatever the outcome.
    if (_network) {
        _network->clearConnectionCache();
    }
    co_return accepted;
}

} // namespace movola

#pragma once

#include "core/observability/app_version_cache.h"
#include "core/observability/observability_config.h"
#include "core/observability/observability_log_context.h"
#include "core/platform/clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace movola {

struct DatadogLogClientSettings {
    // A burst of this many events goes out at once.
    int batchSize = 25;
    // What one post may carry at most, within what the log intake accepts: a larger backlog (after
    // a hung post) goes out in several posts, so that one refused request cannot lose it all. An
    // event larger than the byte bound alone still goes, alone.
    int maxEventsPerPost = 1000;
    qsizetype maxBytesPerPost = 5'000'000;
    std::chrono::milliseconds quietPeriod{600};
    // A post that hangs longer is abandoned, so that one dead connection cannot stop shipping.
    std::chrono::milliseconds postTimeout{30000};
};

// Ships log events to the log intake in batches: a burst goes out 600 ms after its last event, or
// at once when 25 are waiting; a backlog goes out in posts of bounded count and size. One post at
// a time, over its own connection (never the shared HTTP client); a failed post loses its batch
// silently. Exists only while shipping is enabled.
class DatadogLogClient : public QObject {
    Q_OBJECT
public:
    DatadogLogClient(ObservabilityConfig config, ObservabilityLogContext &context, AppVersionCache &versions,
                     Clock &clock, DatadogLogClientSettings settings = {}, QObject *parent = nullptr);
    ~DatadogLogClient() override;

    // Builds the event and queues it; returns at once and never fails. `status` is "error", "warn",
    // "info" or "debug". Attributes with a null value are left out; `diagnostics` marks a crash report.
    void log(const QString &message, const QString &status,
             const std::optional<nlohmann::ordered_json> &attributes = std::nullopt,
             const std::optional<nlohmann::ordered_json> &diagnostics = std::nullopt);

    // Builds the event and posts it alone, at once, beside the queue; true when the intake
    // accepted it (a 2xx answer). For an event that must not be lost silently: a stored crash
    // report stays stored until this says it arrived. Never throws.
    QCoro::Task<bool> deliver(const QString &message, const QString &status,
                              const std::optional<nlohmann::ordered_json> &attributes = std::nullopt,
                              const std::optional<nlohmann::ordered_json> &diagnostics = std::nullopt);

    // https://<prefix><site trimmed, lower-case>/api/v2/logs
    static QUrl intakeUriForSite(const QString &site,
                                 const QString &intakeHostPrefix = DatadogIntakeSettings().intakeHostPrefix);

    // "movola-" + the user id made safe for a host name, or the machine name before login.
    static QString hostLabel(const std::optional<QString> &userId, const QString &machineName);
    // The operating system's host name, or "unknown".
    static QString machineName();

    const ObservabilityConfig &config() const { return _config; }
    const QList<nlohmann::ordered_json> &pendingEvents() const { return _queue; }
    bool isSending() const { return _sending; }

    // Posts the oldest queued events (one post's worth), unless a post is already in flight; what is
    // left follows on its own.
    QCoro::Task<> flush();

private:
    nlohmann::ordered_json buildEvent(const QString &message, const QString &status,
                                      const std::optional<nlohmann::ordered_json> &attributes,
                                      const std::optional<nlohmann::ordered_json> &diagnostics) const;
    void enqueue(nlohmann::ordered_json event);
    void scheduleFlush();
    void startFlush();
    // The oldest queued events as one post's body, taken off the queue.
    QByteArray takeBatch();
    // True when the intake answered 2xx.
    QCoro::Task<bool> post(QByteArray body);

    ObservabilityConfig _config;
    ObservabilityLogContext &_context;
    AppVersionCache &_versions;
    Clock &_clock;
    DatadogLogClientSettings _settings;
    QList<nlohmann::ordered_json> _queue;
    std::unique_ptr<Timer> _flushTimer;
    std::unique_ptr<QNetworkAccessManager> _network;
    bool _sending = false;
};

} // namespace movola

#pragma once

#include "sim_request.h"

#include <QString>

#include <deque>

#include <nlohmann/json.hpp>

namespace movola::platformsim {

// Keeps what the services received, for tests to read: every request (secrets masked) and every
// accepted log batch. Both lists are capped so that a long demo does not grow without end.
class RequestRecorder {
public:
    void recordRequest(const SimRequest &request, int status, const nlohmann::ordered_json &checks);
    // Recorded requests in arrival order; with `pathFilter`, only those to that path.
    nlohmann::ordered_json requests(const QString &pathFilter = {}) const;

    void recordLogBatch(const nlohmann::ordered_json &batch);
    nlohmann::ordered_json logBatches() const;

    void clear();

    // Secret values are replaced by "[masked:<length>]"; an Authorization header keeps its scheme.
    static QString maskedHeader(const QByteArray &name, const QByteArray &value);
    static QString maskedQuery(const QUrl &url);
    static QString maskedBody(const SimRequest &request);

private:
    static constexpr size_t maxRequests = 20000;
    static constexpr size_t maxBatches = 5000;

    std::deque<nlohmann::ordered_json> _requests;
    std::deque<nlohmann::ordered_json> _batches;
    qint64 _sequence = 0;
};

} // namespace movola::platformsim

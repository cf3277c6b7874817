#pragma once

#include "http_reply.h"
#include "people_directory.h"
#include "scenario_state.h"
#include "sim_request.h"
#include "sim_settings.h"
#include "token_issuer.h"

#include <optional>

namespace movola::platformsim {

// The document-type directory (guarded by the x-api-key) and the organisation directory
// (guarded by a client-credentials Bearer token).
class DirectoryEndpoints {
public:
    DirectoryEndpoints(const SimSettings &settings, const ScenarioState &scenarios, const TokenIssuer &issuer,
                       const PeopleDirectory &people);

    HttpReply documentTypes(const SimRequest &request) const;
    HttpReply organizations(const SimRequest &request, qint64 nowSeconds) const;

private:
    // The forced failure of the active "directories-*" scenario, if any.
    std::optional<HttpReply> scenarioFailure() const;

    const SimSettings &_settings;
    const ScenarioState &_scenarios;
    const TokenIssuer &_issuer;
    const PeopleDirectory &_people;
};

} // namespace movola::platformsim

#pragma once

#include "http_reply.h"
#include "scenario_state.h"
#include "sim_request.h"
#include "sim_settings.h"
#include "token_issuer.h"

namespace movola::platformsim {

// The OAuth2 token endpoint: the client-credentials grant in the form encoding.
class OAuthEndpoint {
public:
    OAuthEndpoint(const SimSettings &settings, const ScenarioState &scenarios, const TokenIssuer &issuer);

    HttpReply handle(const SimRequest &request, qint64 nowSeconds) const;

private:
    static HttpReply oauthError(int status, const char *error, const char *description);

    const SimSettings &_settings;
    const ScenarioState &_scenarios;
    const TokenIssuer &_issuer;
};

} // namespace movola::platformsim

#pragma once

#include "http_reply.h"
#include "people_directory.h"
#include "preferences_factory.h"
#include "scenario_state.h"
#include "sim_request.h"
#include "sim_settings.h"
#include "token_issuer.h"

#include <QDateTime>

namespace movola::platformsim {

// The platform's init (login) endpoint: a client-credentials Bearer token, the JSON login request
// and the two x-norvane headers in; the user's tokens and the department preferences out.
class InitEndpoint {
public:
    InitEndpoint(const SimSettings &settings, const ScenarioState &scenarios, const TokenIssuer &issuer,
                 const PeopleDirectory &people);

    HttpReply handle(const SimRequest &request, const QDateTime &now) const;

private:
    HttpReply answer(const SimRequest &request, const QDateTime &now, nlohmann::ordered_json &checks) const;

    const SimSettings &_settings;
    const ScenarioState &_scenarios;
    const TokenIssuer &_issuer;
    const PeopleDirectory &_people;
    PreferencesFactory _preferences;
};

} // namespace movola::platformsim

#pragma once

#include "http_reply.h"
#include "request_recorder.h"
#include "scenario_state.h"
#include "sim_request.h"
#include "sim_settings.h"

namespace movola::platformsim {

// The log intake (POST /api/v2/logs): checks DD-API-KEY, takes a JSON array of events and
// records every accepted batch.
class LogIntake {
public:
    LogIntake(const SimSettings &settings, const ScenarioState &scenarios, RequestRecorder &recorder);

    HttpReply handle(const SimRequest &request) const;

private:
    static HttpReply intakeError(int status, const char *title, const char *detail);

    const SimSettings &_settings;
    const ScenarioState &_scenarios;
    RequestRecorder &_recorder;
};

} // namespace movola::platformsim

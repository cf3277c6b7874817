#pragma once

#include "http_reply.h"
#include "request_recorder.h"
#include "scenario_state.h"
#include "sim_request.h"
#include "sim_settings.h"

namespace movola::platformsim {

// The control interface for tests, under /__control/:
//   GET  health          {"ok": true}
//   GET  scenario        {"active": [...], "available": [{"name", "description"}...]}
//   POST scenario        {"name": "x"} or {"names": ["x", "y"]}; "default" switches all off
//   GET  settings        the run-time settings
//   POST settings        any of them: slowMs, tokenLifetimeSeconds, sessionLifetimeSeconds,
//                        intervalMinutes, windowStart, windowEnd ("HH:MM" or null)
//   GET  requests        recorded requests, secrets masked; ?path=/x keeps those to one path
//   GET  log-batches     accepted log batches, each the JSON array as received
//   POST reset           scenarios off, settings back to the start values, records cleared
class ControlApi {
public:
    ControlApi(const SimSettings &initial, SimSettings &settings, ScenarioState &scenarios, RequestRecorder &recorder);

    HttpReply handle(const SimRequest &request);

private:
    HttpReply setScenario(const SimRequest &request);
    HttpReply scenarioState() const;
    HttpReply setSettings(const SimRequest &request);
    HttpReply settingsState() const;

    const SimSettings &_initial;
    SimSettings &_settings;
    ScenarioState &_scenarios;
    RequestRecorder &_recorder;
};

} // namespace movola::platformsim

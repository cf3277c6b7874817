#pragma once

#include "http_reply.h"
#include "page_remote.h"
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
//   GET  page            {"pending": "<element id>" or null}: a press the break page has not taken yet
//   POST page            {"press": "<element id>"}: the next break page opened with "remote=1" clicks
//                        its element of that id (its own buttons, or those the program added to it)
//   POST reset           scenarios off, settings back to the start values, records cleared
class ControlApi {
public:
    ControlApi(const SimSettings &initial, SimSettings &settings, ScenarioState &scenarios, RequestRecorder &recorder,
               PageRemote &pageRemote);

    HttpReply handle(const SimRequest &request);

private:
    HttpReply setScenario(const SimRequest &request);
    HttpReply scenarioState() const;
    HttpReply setSettings(const SimRequest &request);
    HttpReply settingsState() const;
    HttpReply pressOnPage(const SimRequest &request);
    HttpReply pageState() const;

    const SimSettings &_initial;
    SimSettings &_settings;
    ScenarioState &_scenarios;
    RequestRecorder &_recorder;
    PageRemote &_pageRemote;
};

} // namespace movola::platformsim

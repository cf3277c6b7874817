/*
 * Lets a test read and change the simulator's state while it runs. Requests are dispatched on the
 * pair of action and method, and POST bodies are parsed without exceptions and checked before any
 * state is touched. A successful change of scenario, settings or page press answers with the same
 * body as the matching GET, so the caller sees the resulting state at once. The settings,
 * scenarios, recorder and page remote are references to objects owned elsewhere, so a change here
 * reaches whoever else refers to them.
 */
#include "control_api.h"

#include "sim_options.h"

namespace movola::platformsim {

// The initial settings are kept by reference too: they must be a separate object from the live
// settings, or a reset would have nothing to go back to.
ControlApi::ControlApi(const SimSettings &initial, SimSettings &settings, ScenarioState &scenarios,
                       RequestRecorder &recorder, PageRemote &pageRemote)
    : _initial(initial), _settings(settings), _scenarios(scenarios), _recorder(recorder), _pageRemote(pageRemote) {}

HttpReply ControlApi::handle(const SimRequest &request) {
    // "/__control/settings" leaves "settings"; the query is read separately through the request.
    const QString action = request.path.mid(QStringLiteral("/__control/").size());
    const bool get = request.method == QLatin1String("GET");
    const bool post = request.method == QLatin1String("POST");

    if (action == QLatin1String("health") && get)
        return HttpReply::json(200, {{"ok", true}});
    if (action == QLatin1String("scenario") && get)
        return scenarioState();
    if (action == QLatin1String("scenario") && post)
        return setScenario(request);
    if (action == QLatin1String("settings") && get)
        return settingsState();
    if (action == QLatin1String("settings") && post)
        return setSettings(request);
    if (action == QLatin1String("requests") && get)
        return HttpReply::json(200, _recorder.requests(request.queryValue(QStringLiteral("path"))));
    if (action == QLatin1String("log-batches") && get)
        return HttpReply::json(200, _recorder.logBatches());
    if (action == QLatin1String("page") && get)
        return pageState();
    if (action == QLatin1String("page") && post)
        return pressOnPage(request);
    // Copies the start values into the shared settings object, so holders of a reference to it see
    // them without being told. The answer is the scenario state after the reset.
    if (action == QLatin1String("reset") && post) {
        _pageRemote.clear();
        _scenarios.reset();
        _settings = _initial;
        _recorder.clear();
        return scenarioState();
    }
    // Reached by an unknown action and also by a known one with the wrong method, such as POST
    // health; there is no 405 here.
    return HttpReply::message(404, QStringLiteral("Operación de control desconocida: ") + action);
}

HttpReply ControlApi::scenarioState() const {
    nlohmann::ordered_json body;
    body["active"] = nlohmann::ordered_json::array();
    for (const QString &name : _scenarios.active())
        body["active"].push_back(name.toStdString());
    body["available"] = nlohmann::ordered_json::array();
    for (const auto &scenario : ScenarioState::catalog())
        body["available"].push_back(
            {{"name", scenario.name.toStdString()}, {"description", scenario.description.toStdString()}});
    return HttpReply::json(200, body);
}

HttpReply ControlApi::setScenario(const SimRequest &request) {
    // With exceptions off, malformed JSON yields a discarded value, which is not an object and so
    // ends in the 400 below.
    const auto body = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
    QStringList names;
    // The contains() test must come before the [] access, since a const JSON object may not be
    // indexed by a missing key. A textual "name" wins over "names"; with {"name": 5, "names":
    // ["x"]} the second branch is used and x is set.
    if (body.is_object() && body.contains("name") && body["name"].is_string()) {
        names.append(QString::fromStdString(body["name"].get<std::string>()));
    } else if (body.is_object() && body.contains("names") && body["names"].is_array()) {
        // Names are gathered in full first, so one entry that is not a text refuses the request
        // before the scenarios are touched.
        for (const auto &name : body["names"]) {
            if (!name.is_string())
                return HttpReply::message(400, QStringLiteral("\"names\" holds texts only"));
            names.append(QString::fromStdString(name.get<std::string>()));
        }
    } else {
        return HttpReply::message(400, QStringLiteral("Se espera {\"name\": \"...\"} o {\"names\": [...]}"));
    }
    QStringList unknown;
    if (!_scenarios.setActive(names, &unknown))
        return HttpReply::message(400, QStringLiteral("Escenario desconocido: ") + unknown.join(QStringLiteral(", ")));
    return scenarioState();
}

HttpReply ControlApi::pageState() const {
    const auto pending = _pageRemote.pending();
    return HttpReply::json(
        200, {{"pending", pending ? nlohmann::ordered_json(pending->toStdString()) : nlohmann::ordered_json(nullptr)}});
}

HttpReply ControlApi::pressOnPage(const SimRequest &request) {
    const auto body = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
    // The order of the conditions matters: the press is queued only once the body is known to hold
    // a text, and a refusal by queuePress gives the same 400.
    if (!body.is_object() || !body.contains("press") || !body["press"].is_string() ||
        !_pageRemote.queuePress(QString::fromStdString(body["press"].get<std::string>())))
        return HttpReply::message(400, QStringLiteral("Se espera {\"press\": \"<id de un elemento>\"}"));
    return pageState();
}

HttpReply ControlApi::settingsState() const {
    // An invalid QTime stands for "no time" and is shown as null, the same value that setSettings
    // accepts to clear it.
    const auto clock = [](const QTime &time) {
        return time.isValid() ? nlohmann::ordered_json(time.toString(QStringLiteral("HH:mm")).toStdString())
                              : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json body;
    body["slowMs"] = _settings.slowMs;
    body["tokenLifetimeSeconds"] = _settings.tokenLifetimeSeconds;
    body["sessionLifetimeSeconds"] = _settings.sessionLifetimeSeconds;
    body["intervalMinutes"] = _settings.intervalMinutes;
    body["windowStart"] = clock(_settings.windowStart);
    body["windowEnd"] = clock(_settings.windowEnd);
    body["appVersion"] = _settings.appVersion.toStdString();
    body["appBuild"] = _settings.appBuild;
    return HttpReply::json(200, body);
}

HttpReply ControlApi::setSettings(const SimRequest &request) {
    const auto body = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object())
        return HttpReply::message(400, QStringLiteral("Se espera un objeto JSON"));

    // Checked whole before anything changes, so that a bad request leaves the settings as they were.
    SimSettings next = _settings;
    for (const auto &[key, value] : body.items()) {
        // Takes whole JSON numbers only, so 5.0, "5" and true are refused. The minimum is compared
        // as qint64 before the cast to the field's own type; 0 passes for slowMs but not for
        // intervalMinutes, whose minimum is 1. The reference is stripped because decltype(target)
        // is a reference type.
        const auto integer = [&value](qint64 minimum, auto &target) {
            if (!value.is_number_integer() || value.get<qint64>() < minimum)
                return false;
            target = static_cast<std::remove_reference_t<decltype(target)>>(value.get<qint64>());
            return true;
        };
        // Null clears the time and counts as success; a text must be accepted by parseClock, and
        // the target stays unchanged when it is not.
        const auto clock = [&value](QTime &target) {
            if (value.is_null()) {
                target = QTime();
                return true;
            }
            if (!value.is_string())
                return false;
            const auto time = SimOptions::parseClock(QString::fromStdString(value.get<std::string>()));
            if (time)
                target = *time;
            return time.has_value();
        };
        // Starts false so that an unknown key, or an appVersion that is empty or not a text, falls
        // through to the 400 that names the key.
        bool ok = false;
        if (key == "slowMs")
            ok = integer(0, next.slowMs);
        else if (key == "tokenLifetimeSeconds")
            ok = integer(1, next.tokenLifetimeSeconds);
        else if (key == "sessionLifetimeSeconds")
            ok = integer(1, next.sessionLifetimeSeconds);
        else if (key == "intervalMinutes")
            ok = integer(1, next.intervalMinutes);
        else if (key == "windowStart")
            ok = clock(next.windowStart);
        else if (key == "windowEnd")
            ok = clock(next.windowEnd);
        else if (key == "appBuild")
            ok = integer(0, next.appBuild);
        else if (key == "appVersion" && value.is_string() && !value.get<std::string>().empty()) {
            next.appVersion = QString::fromStdString(value.get<std::string>());
            ok = true;
        }
        if (!ok)
            return HttpReply::message(400, QStringLiteral("Valor inválido para ") + QString::fromStdString(key));
    }
    // The single point where the live settings change. An empty object also gets here and simply
    // returns the current values.
    _settings = next;
    return settingsState();
}

} // namespace movola::platformsim

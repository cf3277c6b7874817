/*
 * Holds the catalogue of scenario names and the set of those switched on. setActive checks names
 * against the catalogue before they enter the set, and active and isSlow answer from that set. The
 * slow-* names tie the two halves together: slowScenarioName maps a service to a name that must
 * also stand in the catalogue. The catalogue is shared and constant, while the active set belongs
 * to each ScenarioState.
 */
#include "scenario_state.h"

namespace movola::platformsim {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Its order is also the order in which active reports names and --list-scenarios prints
// them. "default" is not listed, because it means that nothing is switched on.
const std::vector<ScenarioState::Scenario> &ScenarioState::catalog() {
    static const std::vector<Scenario> scenarios{
        {QStringLiteral("login-unknown-user"),
         QStringLiteral("init refuses every person as unknown (\"no corresponden a un usuario\")")},
        {QStringLiteral("login-no-breaks"),
         QStringLiteral("init refuses every person: no breaks assigned (\"pausas activas\")")},
        {QStringLiteral("init-500-error"), QStringLiteral("init answers 500 with a JSON body holding only \"error\"")},
        {QStringLiteral("init-500-empty"), QStringLiteral("init answers 500 with an empty body")},
        {QStringLiteral("init-no-preferences"), QStringLiteral("init answers 200 without department preferences")},
        {QStringLiteral("init-department-preferences"),
         QStringLiteral("init carries the preferences under \"departmentPreferences\"")},
        {QStringLiteral("init-preferences-null"),
         QStringLiteral("init carries \"preferences\": null and the preferences under \"departmentPreferences\"")},
        {QStringLiteral("init-interval-string"),
         QStringLiteral("init gives reminderIntervalMinutes as a string of digits")},
        {QStringLiteral("token-unauthorized"), QStringLiteral("the token endpoint refuses every client with 401")},
        {QStringLiteral("token-malformed"),
         QStringLiteral("the token endpoint answers 200 with JSON lacking token_type")},
        {QStringLiteral("token-not-json"), QStringLiteral("the token endpoint answers 200 with an HTML text")},
        {QStringLiteral("directories-404-json"),
         QStringLiteral("both directories answer 404 with a JSON body holding \"message\"")},
        {QStringLiteral("directories-404-text"), QStringLiteral("both directories answer 404 with a plain text")},
        {QStringLiteral("directories-404-empty"), QStringLiteral("both directories answer 404 with an empty body")},
        {QStringLiteral("directories-400-json"),
         QStringLiteral("both directories answer 400 with a JSON body holding only \"errorMessage\"")},
        {QStringLiteral("directories-400-text"), QStringLiteral("both directories answer 400 with a plain text")},
        {QStringLiteral("organizations-empty"), QStringLiteral("the organisation directory answers an empty list")},
        {QStringLiteral("update-newer"), QStringLiteral("latest.json offers a newer build")},
        {QStringLiteral("update-bad-checksum"),
         QStringLiteral("latest.json offers a newer build whose installer_sha256 does not match")},
        {QStringLiteral("update-foreign-platform"),
         QStringLiteral("latest.json offers a newer build for windows-arm64")},
        {QStringLiteral("update-no-content-length"),
         QStringLiteral("latest.json offers a newer build; the installer is sent without Content-Length")},
        {QStringLiteral("update-unavailable"), QStringLiteral("latest.json answers 404")},
        {QStringLiteral("update-upper-case-checksum"),
         QStringLiteral("latest.json offers a newer build, its checksum in upper-case hexadecimal")},
        {QStringLiteral("logs-forbidden"), QStringLiteral("the log intake refuses the API key with 403")},
        {QStringLiteral("slow-token"), QStringLiteral("the token endpoint answers after the slow delay")},
        {QStringLiteral("slow-document-types"),
         QStringLiteral("the document-type directory answers after the slow delay")},
        {QStringLiteral("slow-organizations"),
         QStringLiteral("the organisation directory answers after the slow delay")},
        {QStringLiteral("slow-init"), QStringLiteral("the init endpoint answers after the slow delay")},
        {QStringLiteral("slow-page"), QStringLiteral("the break page answers after the slow delay")},
        {QStringLiteral("slow-update"), QStringLiteral("latest.json answers after the slow delay")},
        {QStringLiteral("slow-installer"), QStringLiteral("the installer download starts after the slow delay")},
        {QStringLiteral("slow-logs"), QStringLiteral("the log intake answers after the slow delay")},
        {QStringLiteral("slow-all"), QStringLiteral("every service answers after the slow delay")},
    };
    return scenarios;
}

// An exact, case-sensitive comparison without trimming; callers trim first, as setActive does.
bool ScenarioState::isKnown(const QString &name) {
    for (const auto &scenario : catalog()) {
        if (scenario.name == name)
            return true;
    }
    return false;
}

bool ScenarioState::setActive(const QStringList &names, QStringList *unknown) {
    // The new set is gathered apart from _active, so that one bad name leaves the earlier
    // scenarios in force instead of a half-applied mix.
    QSet<QString> next;
    QStringList bad;
    for (const QString &raw : names) {
        const QString name = raw.trimmed();
        // Blank names and "default" add nothing but do not cancel the others: "default" with
        // "slow-init" switches on slow-init, while "default" alone, or an empty list, ends with no
        // scenario on.
        if (name.isEmpty() || name == QLatin1String("default"))
            continue;
        if (isKnown(name))
            next.insert(name);
        else
            bad.append(name);
    }
    // Written on success too, where it becomes an empty list, so a caller that reuses its list
    // does not see names from an earlier call.
    if (unknown)
        *unknown = bad;
    if (!bad.isEmpty())
        return false;
    _active = next;
    return true;
}

QStringList ScenarioState::active() const {
    QStringList names;
    // Walking the catalogue instead of the set gives a stable result, since QSet has no defined
    // order. Switching on "slow-init" and then "init-500-empty" still lists "init-500-empty"
    // first.
    for (const auto &scenario : catalog()) {
        if (_active.contains(scenario.name))
            names.append(scenario.name);
    }
    return names;
}

// Each name returned here has to match a catalogue entry letter for letter. If they differed,
// setActive would refuse the name and the service could no longer be slowed on its own. A new
// service needs both a case here and a catalogue entry.
QString ScenarioState::slowScenarioName(Service service) {
    switch (service) {
    case Service::Token:
        return QStringLiteral("slow-token");
    case Service::DocumentTypes:
        return QStringLiteral("slow-document-types");
    case Service::Organizations:
        return QStringLiteral("slow-organizations");
    case Service::Init:
        return QStringLiteral("slow-init");
    case Service::BreakPage:
        return QStringLiteral("slow-page");
    case Service::UpdateMetadata:
        return QStringLiteral("slow-update");
    case Service::Installer:
        return QStringLiteral("slow-installer");
    case Service::LogIntake:
        return QStringLiteral("slow-logs");
    case Service::Other:
        // No default label, so that a compiler can warn when a new Service value has no case.
        // Other has no scenario of its own and falls through to the empty name.
        break;
    }
    return {};
}

bool ScenarioState::isSlow(Service service) const {
    // This test comes before "slow-all", which would otherwise delay Other as well; requests
    // classed as Other are thus not held back under any scenario.
    if (service == Service::Other)
        return false;
    return isActive(QStringLiteral("slow-all")) || isActive(slowScenarioName(service));
}

} // namespace movola::platformsim

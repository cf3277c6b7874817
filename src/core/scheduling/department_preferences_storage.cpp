/*
 * Stores the preferences as one JSON text under a single key, so a save replaces the earlier copy
 * whole.
 */
#include "core/scheduling/department_preferences_storage.h"

namespace movola {

void DepartmentPreferencesStorage::saveDepartmentPreferences(const DepartmentPreferences &preferences) {
    _preferences.setString(QLatin1String(kKey), preferences.toJsonText());
}

std::optional<DepartmentPreferences> DepartmentPreferencesStorage::readStoredDepartmentPreferences() const {
    try {
        const auto text = _preferences.getString(QLatin1String(kKey));
        if (!text || text->isEmpty()) {
            return std::nullopt;
        }
        // With exceptions off, malformed text parses to a discarded value, which is not an object,
        // so the next check catches both broken text and valid JSON of another kind, such as a
        // bare 5.
        const auto json = nlohmann::ordered_json::parse(text->toStdString(), nullptr, /*allow_exceptions=*/false);
        if (!json.is_object()) {
            return std::nullopt;
        }
        return DepartmentPreferences::fromJson(json);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void DepartmentPreferencesStorage::clearStoredDepartmentPreferences() {
    _preferences.remove(QLatin1String(kKey));
}

} // namespace movola

#pragma once

#include "core/platform/preferences_store.h"
#include "core/scheduling/department_preferences.h"

#include <optional>

namespace movola {

// The copy of the last login's department preferences in the preferences store, so that the
// agenda can be rebuilt after a restart without logging in again.
class DepartmentPreferencesStorage {
public:
    static constexpr auto kKey = "department_preferences_json";

    explicit DepartmentPreferencesStorage(PreferencesStore &preferences) : _preferences(preferences) {}

    // Store failures (PlatformError) reach the caller.
    void saveDepartmentPreferences(const DepartmentPreferences &preferences);
    // Nothing when the key is missing or empty, and also when the copy is damaged or the store
    // fails: a copy that cannot be read counts as no copy. Never throws.
    std::optional<DepartmentPreferences> readStoredDepartmentPreferences() const;
    // Store failures (PlatformError) reach the caller.
    void clearStoredDepartmentPreferences();

private:
    PreferencesStore &_preferences;
};

} // namespace movola

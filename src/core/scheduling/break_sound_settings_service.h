#pragma once

#include "core/platform/preferences_store.h"

#include <QCoro/QCoroTask>

namespace movola {

// The user's on/off choice for the break sound. Absent means on, so a fresh installation plays
// the first break's sound. Store failures reach the caller.
class BreakSoundSettingsService {
public:
    static constexpr auto kKey = "break_sound_enabled";

    explicit BreakSoundSettingsService(PreferencesStore &preferences) : _preferences(preferences) {}

    QCoro::Task<bool> isEnabled();
    QCoro::Task<bool> setEnabled(bool value);
    QCoro::Task<bool> toggle();

private:
    PreferencesStore &_preferences;
};

} // namespace movola

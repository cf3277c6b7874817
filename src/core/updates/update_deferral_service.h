#pragma once

#include "core/platform/clock.h"
#include "core/platform/preferences_store.h"
#include "core/updates/update_metadata.h"

#include <chrono>

namespace movola {

// Remembers a "remind me later" for one release in the plain preferences store. A postponement
// covers only the release it was made for; it lives until cleared or replaced, logout included.
class UpdateDeferralService {
public:
    static constexpr auto kVersionKey = "update_deferred_version_full";
    static constexpr auto kUntilKey = "update_deferred_until_ms";
    static constexpr std::chrono::milliseconds kDefaultDelay = std::chrono::hours(24);

    UpdateDeferralService(PreferencesStore &preferences, Clock &clock) : _preferences(preferences), _clock(clock) {}

    void remindLater(const UpdateMetadata &metadata, std::chrono::milliseconds duration = kDefaultDelay);
    // False only while a postponement of this very release has not run out.
    bool shouldPromptFor(const UpdateMetadata &metadata) const;
    void clearDeferral();

private:
    PreferencesStore &_preferences;
    Clock &_clock;
};

} // namespace movola

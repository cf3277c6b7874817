/*
 * Keeps at most one postponement, stored under two fixed keys as a release identity and an
 * absolute deadline in epoch milliseconds. A prompt is held back only while both entries exist,
 * the release matches and the deadline lies ahead.
 */
#include "core/updates/update_deferral_service.h"

namespace movola {

void UpdateDeferralService::remindLater(const UpdateMetadata &metadata, std::chrono::milliseconds duration) {
    _preferences.setString(QLatin1String(kVersionKey), metadata.versionFull);
    _preferences.setInt(QLatin1String(kUntilKey), _clock.nowMsSinceEpoch() + duration.count());
}

bool UpdateDeferralService::shouldPromptFor(const UpdateMetadata &metadata) const {
    const std::optional<QString> version = _preferences.getString(QLatin1String(kVersionKey));
    const std::optional<qint64> until = _preferences.getInt(QLatin1String(kUntilKey));
    if (!version || !until || *version != metadata.versionFull) {
        return true;
    }
    // Reaching the deadline exactly already counts as run out.
    return _clock.nowMsSinceEpoch() >= *until;
}

void UpdateDeferralService::clearDeferral() {
    _preferences.remove(QLatin1String(kVersionKey));
    _preferences.remove(QLatin1String(kUntilKey));
}

} // namespace movola

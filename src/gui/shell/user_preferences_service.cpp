/*
 * Decides from stored flags whether a one-shot warning is still due and records its dismissal;
 * both warnings share the same two helpers with different keys, and only true is written, so
 * nothing here makes a silenced warning due again.
 */
#include "gui/shell/user_preferences_service.h"

#include "core/platform/preferences_store.h"

namespace movola {

// A key without a stored value reads as false, so a fresh store gives true. Either key at true
// gives false.
bool UserPreferencesService::shouldShow(const char *dontShowKey, const char *shownKey) const {
    if (_preferences.getBool(QString::fromLatin1(dontShowKey)).value_or(false)) {
        return false;
    }
    return !_preferences.getBool(QString::fromLatin1(shownKey)).value_or(false);
}

void UserPreferencesService::set(const char *key) {
    _preferences.setBool(QString::fromLatin1(key), true);
}

QCoro::Task<bool> UserPreferencesService::shouldShowMinimizeWarning() {
    co_return shouldShow(kDontShowMinimizeWarning, kMinimizeWarningShown);
}

QCoro::Task<> UserPreferencesService::markMinimizeWarningShown() {
    set(kMinimizeWarningShown);
    co_return;
}

QCoro::Task<> UserPreferencesService::setDontShowMinimizeWarning() {
    set(kDontShowMinimizeWarning);
    co_return;
}

QCoro::Task<bool> UserPreferencesService::shouldShowWebViewCloseWarning() {
    co_return shouldShow(kDontShowWebViewCloseWarning, kWebViewCloseWarningShown);
}

QCoro::Task<> UserPreferencesService::markWebViewCloseWarningShown() {
    set(kWebViewCloseWarningShown);
    co_return;
}

QCoro::Task<> UserPreferencesService::setDontShowWebViewCloseWarning() {
    set(kDontShowWebViewCloseWarning);
    co_return;
}

} // namespace movola

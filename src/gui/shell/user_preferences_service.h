#pragma once

#include <QCoro/QCoroTask>

namespace movola {

class PreferencesStore;

// The one-shot flags of the two warning dialogs. Each warning is shown at most once, whichever
// button closes it: a "dont_show_..." key set to true hides it for good, otherwise a
// "..._shown" key set to true does. The flags survive logouts.
class UserPreferencesService {
public:
    static constexpr auto kMinimizeWarningShown = "minimize_warning_shown";
    static constexpr auto kDontShowMinimizeWarning = "dont_show_minimize_warning";
    static constexpr auto kWebViewCloseWarningShown = "webview_close_warning_shown";
    static constexpr auto kDontShowWebViewCloseWarning = "dont_show_webview_close_warning";

    explicit UserPreferencesService(PreferencesStore &preferences) : _preferences(preferences) {}

    QCoro::Task<bool> shouldShowMinimizeWarning();
    QCoro::Task<> markMinimizeWarningShown();
    QCoro::Task<> setDontShowMinimizeWarning();
    QCoro::Task<bool> shouldShowWebViewCloseWarning();
    QCoro::Task<> markWebViewCloseWarningShown();
    QCoro::Task<> setDontShowWebViewCloseWarning();

private:
    bool shouldShow(const char *dontShowKey, const char *shownKey) const;
    void set(const char *key);

    PreferencesStore &_preferences;
};

} // namespace movola

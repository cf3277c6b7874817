/*
 * Reads, writes and flips one stored boolean through the injected preferences store, with an
 * absent value reading as true.
 */
#include "core/scheduling/break_sound_settings_service.h"

#include "core/platform/console.h"

namespace movola {

QCoro::Task<bool> BreakSoundSettingsService::isEnabled() {
    co_return _preferences.getBool(QLatin1String(kKey)).value_or(true);
}

QCoro::Task<bool> BreakSoundSettingsService::setEnabled(bool value) {
    _preferences.setBool(QLatin1String(kKey), value);
    Console::line(QStringLiteral("🔊 [BreakSoundSettings] setEnabled=") +
                  (value ? QStringLiteral("true") : QStringLiteral("false")));
    co_return value;
}

// With nothing stored, the first toggle reads true and therefore stores and returns false.
QCoro::Task<bool> BreakSoundSettingsService::toggle() {
    const bool current = co_await isEnabled();
    co_return co_await setEnabled(!current);
}

} // namespace movola

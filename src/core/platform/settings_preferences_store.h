#pragma once

#include "core/platform/preferences_store.h"

#include <QSettings>

namespace movola {

// The preferences store on QSettings (the platform's native per-user settings).
class SettingsPreferencesStore final : public PreferencesStore {
public:
    // Default: the program's per-user settings; tests pass a file of their own.
    SettingsPreferencesStore();
    explicit SettingsPreferencesStore(const QString &iniFile);

    std::optional<bool> getBool(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;
    std::optional<QString> getString(const QString &key) const override;
    bool contains(const QString &key) const override;

    void setBool(const QString &key, bool value) override;
    void setInt(const QString &key, qint64 value) override;
    void setString(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

private:
    void write(const QString &key, const QVariant &value);
    void checkStatus() const;
    mutable QSettings _settings;
};

} // namespace movola

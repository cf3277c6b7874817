/*
 * Keeps typed preferences in one QSettings object and turns its error status into exceptions. A
 * getter answers none both for a missing key and for a value it can't take as its type; contains()
 * tells the two apart. The setters share write(), which, like remove(), syncs and checks the
 * status before it returns, so a failed save reaches the caller that made the change.
 */
#include "core/platform/settings_preferences_store.h"

#include "core/platform/platform_error.h"

namespace movola {

SettingsPreferencesStore::SettingsPreferencesStore()
    : _settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Movola"), QStringLiteral("Movola")) {}

SettingsPreferencesStore::SettingsPreferencesStore(const QString &iniFile) : _settings(iniFile, QSettings::IniFormat) {}

// QSettings keeps every value as a variant; values are stored with their type so that a boolean
// never reads back as a text and the other way round.
std::optional<bool> SettingsPreferencesStore::getBool(const QString &key) const {
    const QVariant v = _settings.value(key);
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool();
    }
    if (v.typeId() == QMetaType::QString) { // INI files give texts back
        const QString s = v.toString();
        if (s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<qint64> SettingsPreferencesStore::getInt(const QString &key) const {
    const QVariant v = _settings.value(key);
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        return v.toLongLong();
    }
    // An INI file gives 42 back as the text "42". The whole text must be a number within qint64,
    // so "42x" or an empty text ends as none rather than 0.
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

std::optional<QString> SettingsPreferencesStore::getString(const QString &key) const {
    const QVariant v = _settings.value(key);
    if (v.typeId() == QMetaType::QString) {
        return v.toString();
    }
    return std::nullopt;
}

bool SettingsPreferencesStore::contains(const QString &key) const {
    return _settings.contains(key);
}

void SettingsPreferencesStore::setBool(const QString &key, bool value) {
    write(key, value);
}

void SettingsPreferencesStore::setInt(const QString &key, qint64 value) {
    write(key, value);
}

void SettingsPreferencesStore::setString(const QString &key, const QString &value) {
    write(key, value);
}

void SettingsPreferencesStore::remove(const QString &key) {
    _settings.remove(key);
    _settings.sync();
    checkStatus();
}

void SettingsPreferencesStore::write(const QString &key, const QVariant &value) {
    _settings.setValue(key, value);
    // Without this the change could be written later, and checkStatus() would look too early to
    // see the failure. When it throws, nothing here takes the setValue() back.
    _settings.sync();
    checkStatus();
}

void SettingsPreferencesStore::checkStatus() const {
    switch (_settings.status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        throw PlatformError(
            QStringLiteral("No se pudo escribir en el almacén de preferencias: %1").arg(_settings.fileName()));
    case QSettings::FormatError:
        throw PlatformError(QStringLiteral("El almacén de preferencias está dañado: %1").arg(_settings.fileName()));
    }
}

} // namespace movola

#pragma once

#include <QString>

#include <optional>

namespace movola {

// The plain per-user preferences store: booleans, integers and texts by key. A value of another
// type under a key reads as absent. Failures throw PlatformError.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<bool> getBool(const QString &key) const = 0;
    virtual std::optional<qint64> getInt(const QString &key) const = 0;
    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual bool contains(const QString &key) const = 0;

    virtual void setBool(const QString &key, bool value) = 0;
    virtual void setInt(const QString &key, qint64 value) = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
};

} // namespace movola

#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace movola {

// The process-wide environment: key -> value, filled once at start-up from `.prod.env` or the
// build-time values and only read afterwards. Nothing here is ever written back to disk.
class EnvironmentStore {
public:
    static EnvironmentStore &instance();

    bool isInitialized() const { return _initialized; }
    // Replaces whatever the store held before.
    void load(QHash<QString, QString> values);
    // Back to "never loaded" (tests).
    void reset();

    // The value of `key`. Throws ConfigError when the store was never loaded or the key is missing.
    QString get(const QString &key) const;
    // The value of `key`, or nothing when missing. Throws ConfigError when the store was never loaded.
    std::optional<QString> maybeGet(const QString &key) const;
    // The value of `key`, or `fallback` when missing or when the store was never loaded.
    QString getOr(const QString &key, const QString &fallback) const;

    int size() const { return static_cast<int>(_values.size()); }

private:
    void requireLoaded() const;

    bool _initialized = false;
    QHash<QString, QString> _values;
};

} // namespace movola

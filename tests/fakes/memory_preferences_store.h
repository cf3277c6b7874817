/*
 * Holds preferences as QVariants in a public map, so a test can seed or inspect them without going
 * through the interface. Every operation calls check() first, which throws while the switch is on,
 * so a failed write or removal leaves the map untouched. The typed getters compare the stored type
 * exactly and never convert.
 */
#pragma once

#include "core/platform/platform_error.h"
#include "core/platform/preferences_store.h"

#include <QHash>
#include <QVariant>

namespace movola::test {

// Preferences in memory; `failing` makes every operation throw, as a broken store would.
class MemoryPreferencesStore final : public PreferencesStore {
public:
    bool failing = false;
    QHash<QString, QVariant> values;

    std::optional<bool> getBool(const QString &key) const override {
        check();
        const QVariant v = values.value(key);
        // A missing key gives an invalid QVariant, so absent and wrongly typed values both come
        // back as nullopt.
        return v.typeId() == QMetaType::Bool ? std::optional<bool>(v.toBool()) : std::nullopt;
    }
    std::optional<qint64> getInt(const QString &key) const override {
        check();
        const QVariant v = values.value(key);
        // Only a 64-bit value matches: seeding `values` with a plain int 5 reads back as nullopt.
        return v.typeId() == QMetaType::LongLong ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
    }
    std::optional<QString> getString(const QString &key) const override {
        check();
        const QVariant v = values.value(key);
        return v.typeId() == QMetaType::QString ? std::optional<QString>(v.toString()) : std::nullopt;
    }
    bool contains(const QString &key) const override {
        check();
        return values.contains(key);
    }
    // The comma operator runs check() to its end before the insert, so a throw skips it.
    void setBool(const QString &key, bool value) override { check(), values.insert(key, value); }
    void setInt(const QString &key, qint64 value) override { check(), values.insert(key, QVariant::fromValue(value)); }
    void setString(const QString &key, const QString &value) override { check(), values.insert(key, value); }
    void remove(const QString &key) override { check(), values.remove(key); }

private:
    void check() const {
        if (failing) {
            throw PlatformError(QStringLiteral("preferences store unavailable"));
        }
    }
};

} // namespace movola::test

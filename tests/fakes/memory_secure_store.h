/*
 * Keeps secrets as strings in a public map that a test can fill or inspect. The three operations
 * are coroutines that await nothing, and each has its own fault switch, tested before the map is
 * touched, so a forced failure changes nothing.
 */
#pragma once

#include "core/platform/platform_error.h"
#include "core/platform/secure_store.h"

#include <QHash>

namespace movola::test {

// The secure store in memory; `failReads` / `failWrites` / `failRemoves` force faults.
class MemorySecureStore final : public SecureStore {
public:
    QHash<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;

    QCoro::Task<std::optional<QString>> read(const QString &key) override {
        // Thrown inside a coroutine, so the caller meets the exception when awaiting the task.
        if (failReads)
            throw PlatformError(QStringLiteral("secure store read failed"));
        if (!values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<> write(const QString &key, const QString &value) override {
        if (failWrites)
            throw PlatformError(QStringLiteral("secure store write failed"));
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(const QString &key) override {
        if (failRemoves)
            throw PlatformError(QStringLiteral("secure store delete failed"));
        // Removing a key that is not there succeeds too.
        values.remove(key);
        co_return;
    }
};

} // namespace movola::test

#pragma once

#include "core/platform/secure_store.h"

#include <QHash>

#include <functional>

namespace movola::test {

// The secure store in memory with a hook that runs before every read, so that a test can change
// what the next read finds (a token that disappears between two reads, as another process or a
// logout elsewhere would make it).
class HookedSecureStore final : public SecureStore {
public:
    QHash<QString, QString> values;
    // Runs before each read with the key about to be read; may change `values`.
    std::function<void(const QString &key)> beforeRead;

    QCoro::Task<std::optional<QString>> read(const QString &key) override {
        if (beforeRead)
            beforeRead(key);
        if (!values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<> write(const QString &key, const QString &value) override {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(const QString &key) override {
        values.remove(key);
        co_return;
    }
};

} // namespace movola::test

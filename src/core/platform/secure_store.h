#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace movola {

// The encrypted per-user key-value store of texts. Values never leave it except to the caller:
// nothing is written in the clear anywhere else. Failures throw PlatformError.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    // The stored text, or none when the key is absent.
    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    // Replaces any value under the key.
    virtual QCoro::Task<> write(const QString &key, const QString &value) = 0;
    // No error when the key is absent.
    virtual QCoro::Task<> remove(const QString &key) = 0;
};

} // namespace movola

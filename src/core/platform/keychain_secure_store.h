#pragma once

#include "core/platform/secure_store.h"

namespace movola {

// The secure store on the platform's keychain (Secret Service on Linux, Credential Manager on
// Windows, Keychain on macOS), one service name for the whole program. Where no keychain is
// reachable every operation throws PlatformError: nothing is ever kept in the clear instead.
class KeychainSecureStore final : public SecureStore {
public:
    static constexpr auto kDefaultService = "Movola";

    // Tests pass a service of their own so they never touch the program's entries.
    explicit KeychainSecureStore(QString service = QString::fromLatin1(kDefaultService));

    const QString &service() const { return _service; }

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;

private:
    QString _service;
};

} // namespace movola

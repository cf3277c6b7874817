#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace movola {

// Version and build number of the running program, read once and carried by every shipped event.
class AppVersionCache {
public:
    struct Reading {
        QString version;
        QString build;
    };
    // Where the numbers come from; the program reads the ones fixed by the build (PackageInfo).
    using Source = std::function<Reading()>;

    AppVersionCache();
    explicit AppVersionCache(Source source);

    // Fills the cache when a part is still unknown; a no-op afterwards.
    QCoro::Task<> warmUp();

    const std::optional<QString> &version() const { return _version; }
    const std::optional<QString> &build() const { return _build; }
    bool isKnown() const { return _version && _build; }
    // "<version>+<build>" when both are known, otherwise "unknown".
    QString versionFull() const;

private:
    Source _source;
    std::optional<QString> _version;
    std::optional<QString> _build;
};

} // namespace movola

/*
 * Reads version and build through a replaceable source and keeps each part only when text is left
 * after trimming, so a blank part counts as unknown and a later warmUp reads the source again.
 */
#include "core/observability/app_version_cache.h"

#include "core/platform/package_info.h"

namespace movola {

AppVersionCache::AppVersionCache()
    : AppVersionCache([] {
          return Reading{PackageInfo::version(), PackageInfo::buildNumber()};
      }) {}

AppVersionCache::AppVersionCache(Source source) : _source(std::move(source)) {}

QCoro::Task<> AppVersionCache::warmUp() {
    // Calling an empty std::function throws, so without a source the cache just stays unknown.
    if (isKnown() || !_source) {
        co_return;
    }
    const Reading reading = _source();
    const QString version = reading.version.trimmed();
    const QString build = reading.build.trimmed();
    _version = version.isEmpty() ? std::nullopt : std::optional<QString>(version);
    _build = build.isEmpty() ? std::nullopt : std::optional<QString>(build);
}

QString AppVersionCache::versionFull() const {
    return isKnown() ? *_version + QLatin1Char('+') + *_build : QStringLiteral("unknown");
}

} // namespace movola

#pragma once

#include "core/observability/app_version_cache.h"

#include <QString>

namespace movola {

// Version and build number of the running program, as the updater compares them.
struct CurrentVersionInfo {
    QString version;
    int build = 0;

    // The version name trimmed and the build number trimmed and parsed (0 when it does not
    // parse). An empty version name, or a source that fails (a warning line tagged [Updater]),
    // gives "0.0.0" and 0.
    static CurrentVersionInfo read(const AppVersionCache::Source &source);

    QString full() const { return version + QLatin1Char('+') + QString::number(build); }
};

} // namespace movola

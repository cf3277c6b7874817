/*
 * Reads the running version for the update check and turns a failed reading into fallback values
 * instead of an exception.
 */
#include "core/updates/current_version_info.h"

#include "core/platform/console.h"
#include "core/platform/exception_message.h"

namespace movola {

CurrentVersionInfo CurrentVersionInfo::read(const AppVersionCache::Source &source) {
    const CurrentVersionInfo unknown{QStringLiteral("0.0.0"), 0};
    try {
        const AppVersionCache::Reading reading = source();
        CurrentVersionInfo info;
        info.version = reading.version.trimmed();
        if (info.version.isEmpty()) {
            return unknown;
        }
        bool ok = false;
        // The whole text must be a number: " 57 " gives 57, "57a" gives 0. With build 0, a release
        // whose build is above 0 counts as newer.
        info.build = reading.build.trimmed().toInt(&ok);
        if (!ok) {
            info.build = 0;
        }
        return info;
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [Updater] No se pudo leer la versión actual: ") +
                      exceptionMessage(std::current_exception()));
        return unknown;
    }
}

} // namespace movola

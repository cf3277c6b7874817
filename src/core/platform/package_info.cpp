/*
 * Returns the program's name, and its version and build number from macros that must expand to
 * string literals for QStringLiteral.
 */
#include "core/platform/package_info.h"

namespace movola {

QString PackageInfo::appName() {
    return QStringLiteral("movola");
}

QString PackageInfo::version() {
    return QStringLiteral(MOVOLA_VERSION);
}

QString PackageInfo::buildNumber() {
    return QStringLiteral(MOVOLA_BUILD_NUMBER);
}

QString PackageInfo::versionFull() {
    return version() + QLatin1Char('+') + buildNumber();
}

} // namespace movola

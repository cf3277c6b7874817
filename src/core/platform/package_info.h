#pragma once

#include <QString>

namespace movola {

// Name, version and build number of the running program, fixed by the build.
struct PackageInfo {
    static QString appName();
    static QString version();
    static QString buildNumber();
    // "<version>+<build>"
    static QString versionFull();
};

} // namespace movola

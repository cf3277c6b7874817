#pragma once

#include "core/updates/update_metadata.h"

namespace movola {

// An available update: the running version and the release that is newer.
struct UpdateCheckResult {
    QString currentVersion;
    int currentBuild = 0;
    UpdateMetadata metadata;
};

} // namespace movola

#pragma once

#include "core/updates/app_update_service.h"
#include "core/updates/update_deferral_service.h"
#include "core/updates/update_flow_presenter.h"

#include <functional>

namespace movola {

// What the start-up gate and the tray flow share: the updater, the deferral, the presenter of the
// installing dialog, and the way the program leaves for the installer (destroy the main window,
// failures ignored, and end the process with code 0).
struct UpdateFlowContext {
    AppUpdateService &updates;
    UpdateDeferralService &deferral;
    UpdateFlowPresenter &presenter;
    std::function<void()> closeForInstaller;

    // The language of the progress texts: the interface's.
    static UpdateFlowPresenter::Language language();
};

} // namespace movola

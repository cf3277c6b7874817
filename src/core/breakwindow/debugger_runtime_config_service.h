#pragma once

#include "core/breakwindow/debugger_runtime_config.h"

#include <QCoro/QCoroTask>

namespace movola {

// Source of the break window's runtime switches; today always the defaults.
class DebuggerRuntimeConfigService {
public:
    virtual ~DebuggerRuntimeConfigService() = default;
    virtual QCoro::Task<DebuggerRuntimeConfig> getConfig();
};

} // namespace movola

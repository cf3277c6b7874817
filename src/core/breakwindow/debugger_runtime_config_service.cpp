/*
 * Answers each request with a default-constructed set of switches, without suspending.
 */
#include "core/breakwindow/debugger_runtime_config_service.h"

namespace movola {

QCoro::Task<DebuggerRuntimeConfig> DebuggerRuntimeConfigService::getConfig() {
    co_return DebuggerRuntimeConfig{};
}

} // namespace movola

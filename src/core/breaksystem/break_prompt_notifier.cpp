/*
 * Answers a cancel request with a log line and finishes without suspending or changing state.
 */
#include "core/breaksystem/break_prompt_notifier.h"

#include "core/platform/console.h"

namespace movola {

QCoro::Task<> BreakPromptNotifier::cancelPrompt() {
    Console::line(QStringLiteral("🟡 [BreakPrompt] cancelPrompt ignorado: no hay prompt activo"));
    co_return;
}

} // namespace movola

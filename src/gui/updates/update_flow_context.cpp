/*
 * Maps the interface language onto the presenter's: English when the interface is English, Spanish
 * in every other case.
 */
#include "gui/updates/update_flow_context.h"

#include "gui/shell/app_localizations.h"

namespace movola {

UpdateFlowPresenter::Language UpdateFlowContext::language() {
    return AppLocalizations::isEnglish() ? UpdateFlowPresenter::Language::english
                                         : UpdateFlowPresenter::Language::spanish;
}

} // namespace movola

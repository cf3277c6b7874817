#pragma once

#include "core/updates/update_check_result.h"
#include "gui/dialogs/update_dialog_action.h"
#include "gui/dialogs/update_dialog_card.h"

#include <QCoro/QCoroTask>

namespace movola {

// "A new version is ready": the running and the new version, and the choice between updating now
// and being reminded later. Not dismissible.
class UpdateAvailableDialog {
public:
    static UpdateDialogCard *create(const UpdateCheckResult &result);
    // `later` also when the window goes away with the dialog.
    static QCoro::Task<UpdateDialogAction> show(QWidget *context, UpdateCheckResult result);
};

} // namespace movola

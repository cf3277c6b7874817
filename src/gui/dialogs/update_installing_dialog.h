#pragma once

#include "core/updates/update_progress.h"
#include "gui/dialogs/update_dialog_card.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace movola {

// "Updating": the progress bar (hidden while the size is unknown) and the current message, both
// following the flow's progress. Not dismissible.
class UpdateInstallingDialog {
public:
    static UpdateDialogCard *create(UpdateProgress *progress);
    // Completes when the dialog is closed (by the flow, or by the end of the process).
    static QCoro::Task<> show(QWidget *context, UpdateProgress *progress, QPointer<QWidget> *card);
};

} // namespace movola

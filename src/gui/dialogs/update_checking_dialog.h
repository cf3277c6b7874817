#pragma once

#include "gui/dialogs/update_dialog_card.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace movola {

// "Checking for updates...": shown while the check runs, closed by the flow that opened it.
class UpdateCheckingDialog {
public:
    static UpdateDialogCard *create();
    // Completes when the dialog is closed; flows start it without waiting.
    static QCoro::Task<> show(QWidget *context, QPointer<QWidget> *card);
    // Closes the dialog that holds `card` (a checking or installing dialog), if it is still open.
    static void close(QWidget *card);
};

} // namespace movola

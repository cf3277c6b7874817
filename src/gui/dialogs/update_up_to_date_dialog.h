#pragma once

#include "gui/dialogs/update_dialog_card.h"

#include <QCoro/QCoroTask>

namespace movola {

// "No updates available". Dismissible.
class UpdateUpToDateDialog {
public:
    static UpdateDialogCard *create();
    static QCoro::Task<> show(QWidget *context);
};

} // namespace movola

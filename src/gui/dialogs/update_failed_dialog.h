#pragma once

#include "gui/dialogs/update_dialog_card.h"

#include <QCoro/QCoroTask>

namespace movola {

// "Could not update": the general text and, in small type, the error's own text. Dismissible.
class UpdateFailedDialog {
public:
    static UpdateDialogCard *create(const QString &errorText);
    static QCoro::Task<> show(QWidget *context, QString errorText);
};

} // namespace movola

#include "gui/dialogs/update_failed_dialog.h"

#include "gui/shell/app_localizations.h"
#include "gui/shell/dialog_overlay.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace movola {

UpdateDialogCard *UpdateFailedDialog::create(const QString &errorText) {
    auto *card = new UpdateDialogCard(
        QStringLiteral("updateFailedDialog"), 320, 420, QStyle::SP_MessageBoxCritical,
        AppLocalizations::pick(QStringLiteral("No se pudo actualizar"), QStringLiteral("Could not update")));
    card->addText(AppLocalizations::pick(
        QStringLiteral("Ocurrió un error descargando o validando la actualización. Podés intentarlo más tarde desde el "
                       "menú de la bandeja."),
        QStringLiteral("An error occurred while downloading or validating the update. You can try again later from "
                       "the tray menu.")));
    if (!errorText.isEmpty()) {
        card->addText(errorText, true)->setObjectName(QStringLiteral("errorText"));
    }
    QPushButton *ok =
        card->addButton(AppLocalizations::pick(QStringLiteral("Entendido"), QStringLiteral("Understood")), true, true);
    ok->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    card->body()->addWidget(ok);
    return card;
}

QCoro::Task<> UpdateFailedDialog::show(QWidget *context, QString errorText) {
    co_await DialogOverlay::exec(context, create(errorText), true);
}

} // namespace movola

/*
 * Tells the user that there is nothing to install, on a card with one line of text and one button.
 * show() builds a fresh card for each call and waits until the overlay ends, giving its caller no
 * result.
 */
#include "gui/dialogs/update_up_to_date_dialog.h"

#include "gui/shell/app_localizations.h"
#include "gui/shell/dialog_overlay.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace movola {

UpdateDialogCard *UpdateUpToDateDialog::create() {
    auto *card =
        new UpdateDialogCard(QStringLiteral("updateUpToDateDialog"), 300, 380, QStyle::SP_DialogApplyButton,
                             AppLocalizations::pick(QStringLiteral("Actualizaciones"), QStringLiteral("Updates")));
    card->addText(AppLocalizations::pick(QStringLiteral("No hay actualizaciones disponibles."),
                                         QStringLiteral("No updates available.")));
    // The button that addButton() returns is placed in the body layout here, after the text, so
    // this order is the order on the card.
    card->body()->addWidget(
        card->addButton(AppLocalizations::pick(QStringLiteral("Entendido"), QStringLiteral("Understood")), true, true));
    return card;
}

QCoro::Task<> UpdateUpToDateDialog::show(QWidget *context) {
    co_await DialogOverlay::exec(context, create(), true);
}

} // namespace movola

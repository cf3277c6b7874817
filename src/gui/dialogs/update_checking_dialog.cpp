/*
 * Builds and shows the waiting card of an update check. The card has no button and is opened as
 * not dismissible, so ending it is left to close(), called with the pointer that show() hands out.
 */
#include "gui/dialogs/update_checking_dialog.h"

#include "gui/shell/app_localizations.h"
#include "gui/shell/dialog_overlay.h"

namespace movola {

UpdateDialogCard *UpdateCheckingDialog::create() {
    auto *card =
        new UpdateDialogCard(QStringLiteral("updateCheckingDialog"), 300, 380, QStyle::SP_BrowserReload,
                             AppLocalizations::pick(QStringLiteral("Actualizaciones"), QStringLiteral("Updates")));
    card->addSpinnerBesideTitle();
    card->addText(AppLocalizations::pick(QStringLiteral("Buscando actualizaciones..."),
                                         QStringLiteral("Checking for updates...")));
    return card;
}

QCoro::Task<> UpdateCheckingDialog::show(QWidget *context, QPointer<QWidget> *card) {
    UpdateDialogCard *created = create();
    // Written before the first suspension, so a caller that does not wait can already close the
    // card.
    if (card) {
        *card = created;
    }
    co_await DialogOverlay::exec(context, created, false);
}

void UpdateCheckingDialog::close(QWidget *card) {
    DialogOverlay::finish(card);
}

} // namespace movola

/*
 * Builds the card for a failed update, with the error's own text in small type below a general
 * explanation, and waits until it is closed. The card can be dismissed without its button and the
 * closing value is ignored, so every way of closing it means the same.
 */
#include "gui/dialogs/update_failed_dialog.h"

#include "gui/shell/app_localizations.h"
#include "gui/shell/dialog_overlay.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace movola {

namespace {

// The error as shown: a long unbroken run (a 64-digit checksum) gets invisible break points so
// that it wraps inside the card instead of running past its edge.
QString breakableText(const QString &text) {
    constexpr int kLongRun = 32;
    constexpr int kPiece = 16;
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words) {
        if (word.size() <= kLongRun) {
            continue;
        }
        // Runs from the right, so an insertion does not shift the positions still to come. A word
        // of 64 characters skips 64, its own end, and is split at 48, 32 and 16; one of 40 starts
        // at 32 and yields pieces of 16, 16 and 8.
        for (qsizetype at = word.size() - word.size() % kPiece; at > 0; at -= kPiece) {
            if (at < word.size()) {
                word.insert(at, QChar(0x200B));
            }
        }
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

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
        QLabel *error = card->addText(breakableText(errorText), true);
        error->setObjectName(QStringLiteral("errorText"));
        // The accessible name keeps the original text, without the break points.
        error->setAccessibleName(errorText);
    }
    QPushButton *ok =
        card->addButton(AppLocalizations::pick(QStringLiteral("Entendido"), QStringLiteral("Understood")), true, true);
    // Placed straight in the body and allowed to expand, the button takes the full width.
    ok->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    card->body()->addWidget(ok);
    return card;
}

QCoro::Task<> UpdateFailedDialog::show(QWidget *context, QString errorText) {
    co_await DialogOverlay::exec(context, create(errorText), true);
}

} // namespace movola

/*
 * Presents a running installation as a card that stays up until it is closed from elsewhere.
 * create() fills the bar and the message from the progress object and then connects its change
 * signals, so later changes reach the widgets without another call. show() hands the new card to
 * the caller and waits for the dialog to end.
 */
#include "gui/dialogs/update_installing_dialog.h"

#include "gui/shell/app_localizations.h"
#include "gui/shell/dialog_overlay.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace movola {

namespace {
constexpr int kSteps = 1000;
}

UpdateDialogCard *UpdateInstallingDialog::create(UpdateProgress *progress) {
    auto *card =
        new UpdateDialogCard(QStringLiteral("updateInstallingDialog"), 320, 420, QStyle::SP_ArrowDown,
                             AppLocalizations::pick(QStringLiteral("Actualizando"), QStringLiteral("Updating")));
    auto *bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("installProgress"));
    bar->setRange(0, kSteps);
    bar->setTextVisible(false);
    card->body()->addWidget(bar);
    QLabel *message = card->addSpinnerLine(progress ? progress->message() : QString());
    message->setObjectName(QStringLiteral("installMessage"));

    const auto showFraction = [bar](const std::optional<double> &fraction) {
        bar->setVisible(fraction.has_value());
        if (fraction) {
            // The fraction is counted in thousandths: 0.4567 becomes 457, and 1.2 is held at 1000.
            bar->setValue(qBound(0, qRound(*fraction * kSteps), kSteps));
        }
    };
    // Sets the state at opening, ahead of any signal; with a null progress the bar stays hidden.
    showFraction(progress ? progress->fraction() : std::nullopt);
    if (progress) {
        QObject::connect(progress, &UpdateProgress::messageChanged, message, &QLabel::setText);
        // With the bar as context object, Qt drops this connection when the bar is destroyed, so
        // the captured pointer is not used afterwards.
        QObject::connect(progress, &UpdateProgress::fractionChanged, bar,
                         [showFraction, progress] { showFraction(progress->fraction()); });
    }
    return card;
}

QCoro::Task<> UpdateInstallingDialog::show(QWidget *context, UpdateProgress *progress, QPointer<QWidget> *card) {
    UpdateDialogCard *created = create(progress);
    // Filled before the wait, because code after co_await runs only once the dialog has ended.
    if (card) {
        *card = created;
    }
    co_await DialogOverlay::exec(context, created, false);
}

} // namespace movola

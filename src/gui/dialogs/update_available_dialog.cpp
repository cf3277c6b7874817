/*
 * Builds the card that offers a new release and turns its closing value into an action. The card's
 * parts are appended to its body from top to bottom, so the order of the calls is the order on
 * screen: text, versions, banner, buttons. Each button carries a string that closes the overlay
 * with it, and show() maps that string to the enum. The strings in create() and show() must
 * therefore stay in step.
 */
#include "gui/dialogs/update_available_dialog.h"

#include "gui/shell/app_localizations.h"
#include "gui/shell/dialog_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace movola {

namespace {

// A small rounded badge naming a version, followed by the version itself.
void addVersion(QHBoxLayout *row, QWidget *parent, const QString &name, const QString &caption, const QString &version,
                bool highlighted) {
    // The caption and the version get separate object names: "newVersionBadge" for the badge and
    // "newVersionBadgeVersion" for the text beside it.
    auto *badge = new QLabel(caption, parent);
    badge->setObjectName(name);
    badge->setStyleSheet(highlighted ? QStringLiteral("background: #1565c0; color: white; border-radius: 8px; "
                                                      "padding: 2px 8px; font-weight: bold;")
                                     : QStringLiteral("background: #eceff1; border-radius: 8px; padding: 2px 8px;"));
    auto *text = new QLabel(version, parent);
    text->setObjectName(name + QStringLiteral("Version"));
    if (highlighted) {
        text->setStyleSheet(QStringLiteral("font-weight: bold;"));
    }
    row->addWidget(badge);
    row->addWidget(text);
}

} // namespace

UpdateDialogCard *UpdateAvailableDialog::create(const UpdateCheckResult &result) {
    auto *card = new UpdateDialogCard(
        QStringLiteral("updateAvailableDialog"), 360, 440, QStyle::SP_BrowserReload,
        AppLocalizations::pick(QStringLiteral("Actualización disponible"), QStringLiteral("Update available")));
    card->addText(AppLocalizations::pick(
        QStringLiteral("Hay una nueva versión de Brisavel lista para instalar. Te recomendamos actualizar para "
                       "obtener las últimas mejoras y correcciones."),
        QStringLiteral("A new version of Brisavel is ready to install. We recommend updating to get the latest "
                       "improvements and fixes.")));

    // The stretches at both ends keep the versions centred in the card. Badge and version stand 6
    // apart, while the added spacing makes the gap on either side of the arrow 6 + 6 = 12.
    auto *versions = new QHBoxLayout();
    versions->addStretch();
    versions->setSpacing(6);
    // The running version is put together in the form `versionFull` takes when the release file
    // gives none: version "2.4.0" with build 31 reads "2.4.0+31", so both sides can be compared by
    // eye.
    addVersion(versions, card, QStringLiteral("currentVersionBadge"),
               AppLocalizations::pick(QStringLiteral("Actual"), QStringLiteral("Current")),
               result.currentVersion + QLatin1Char('+') + QString::number(result.currentBuild), false);
    versions->addSpacing(6);
    versions->addWidget(new QLabel(QStringLiteral("→"), card));
    versions->addSpacing(6);
    addVersion(versions, card, QStringLiteral("newVersionBadge"),
               AppLocalizations::pick(QStringLiteral("Nueva"), QStringLiteral("New")), result.metadata.versionFull,
               true);
    versions->addStretch();
    card->body()->addLayout(versions);

    QLabel *banner =
        card->addText(AppLocalizations::pick(
                          QStringLiteral("La aplicación se cerrará momentáneamente para completar la instalación."),
                          QStringLiteral("The app will close briefly to complete the installation.")),
                      true);
    // addText() has already placed the label in the body; naming and styling it afterwards only
    // changes its look.
    banner->setObjectName(QStringLiteral("infoBanner"));
    banner->setStyleSheet(QStringLiteral("background: #e3f2fd; border-radius: 8px; padding: 8px;"));

    // addButton() creates and connects a button but leaves its placement to the caller, which here
    // puts both side by side in one row.
    auto *buttons = new QHBoxLayout();
    buttons->addWidget(
        card->addButton(AppLocalizations::pick(QStringLiteral("Recordar luego"), QStringLiteral("Remind me later")),
                        QStringLiteral("later"), false));
    buttons->addWidget(
        card->addButton(AppLocalizations::pick(QStringLiteral("Actualizar ahora"), QStringLiteral("Update now")),
                        QStringLiteral("update"), true));
    card->body()->addLayout(buttons);
    return card;
}

QCoro::Task<UpdateDialogAction> UpdateAvailableDialog::show(QWidget *context, UpdateCheckResult result) {
    // The overlay is opened as not dismissible, so the user answers through one of the two
    // buttons.
    const QVariant answer = co_await DialogOverlay::exec(context, create(result), false);
    // Only the exact string "update" starts an update. Any other value, including an invalid
    // QVariant, whose text is empty, counts as `later`, so a dialog that closes without an answer
    // never installs anything.
    co_return answer.toString() == QLatin1String("update") ? UpdateDialogAction::update : UpdateDialogAction::later;
}

} // namespace movola

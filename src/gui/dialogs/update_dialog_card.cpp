/*
 * Provides the common frame of the update dialogs and the pieces they fill it with. The
 * constructor puts the icon and the title into a vertical body, and text and spinner lines are
 * appended below in the order of the calls. Buttons are only created and connected, and the dialog
 * places them itself. A click passes the button's value to the overlay, which hands it to whoever
 * awaits the dialog.
 */
#include "gui/dialogs/update_dialog_card.h"

#include "gui/shell/app_theme.h"
#include "gui/shell/dialog_overlay.h"
#include "gui/widgets/progress_spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace movola {

UpdateDialogCard::UpdateDialogCard(const QString &objectName, int minWidth, int maxWidth, QStyle::StandardPixmap icon,
                                   const QString &title, QWidget *parent)
    : QFrame(parent) {
    setObjectName(objectName);
    setMinimumWidth(minWidth);
    setMaximumWidth(maxWidth);
    setAttribute(Qt::WA_StyledBackground);
    // The object name doubles as the selector, so it must be usable as a style sheet id. It keeps
    // the background and the rounded corners from spreading to the child widgets.
    setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 16px; }").arg(objectName));
    _body = new QVBoxLayout(this);
    _body->setContentsMargins(24, 24, 24, 24);
    _body->setSpacing(12);

    auto *iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("dialogIcon"));
    iconLabel->setPixmap(style()->standardIcon(icon).pixmap(40, 40));
    iconLabel->setAlignment(Qt::AlignHCenter);
    _body->addWidget(iconLabel);

    _title = new QLabel(title, this);
    _title->setObjectName(QStringLiteral("dialogTitle"));
    _title->setAlignment(Qt::AlignHCenter);
    QFont font = AppTheme::font(TextStyle::TitleMedium);
    font.setBold(true);
    _title->setFont(font);
    _body->addWidget(_title);
}

// Swaps the title for a row holding a spinner and the same label, at the same place. The index is
// read before the removal, because afterwards the body no longer knows the label. Call it once at
// most: the title then sits in the nested row, and indexOf() on the body would give -1.
void UpdateDialogCard::addSpinnerBesideTitle() {
    const int index = _body->indexOf(_title);
    _body->removeWidget(_title);
    _body->insertLayout(index, spinnerRow(_title));
}

// The row is returned without a parent layout, so the caller must insert it into one. The
// stretches on both sides keep spinner and label together in the middle.
QHBoxLayout *UpdateDialogCard::spinnerRow(QLabel *label) {
    auto *row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch();
    row->addWidget(new ProgressSpinner(kSpinnerDiameter, this), 0, Qt::AlignVCenter);
    row->addWidget(label);
    row->addStretch();
    return row;
}

QLabel *UpdateDialogCard::addText(const QString &text, bool small) {
    auto *label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(AppTheme::font(small ? TextStyle::BodySmall : TextStyle::BodyMedium));
    _body->addWidget(label);
    return label;
}

// `filled` marks the main choice: it sets the colours and also makes the button the default one.
QPushButton *UpdateDialogCard::addButton(const QString &text, const QVariant &result, bool filled) {
    auto *button = new QPushButton(text, this);
    button->setAccessibleName(text);
    button->setDefault(filled);
    // Styled here in both forms: the program's theme would otherwise fill every button.
    button->setStyleSheet(filled
                              ? QStringLiteral("QPushButton { background: #1565c0; color: white; border: none; "
                                               "border-radius: 8px; padding: 8px 16px; }")
                              : QStringLiteral("QPushButton { background: transparent; color: #616161; border: none; "
                                               "border-radius: 8px; padding: 8px 16px; }"));
    // The value is captured by copy, so it stays valid until the click, long after the caller's
    // argument is gone.
    connect(button, &QPushButton::clicked, this, [this, result] { DialogOverlay::finish(this, result); });
    return button;
}

QLabel *UpdateDialogCard::addSpinnerLine(const QString &text) {
    // One line: the progress texts are short, and a wrapped line would jump as the percentage grows.
    auto *label = new QLabel(text, this);
    _body->addLayout(spinnerRow(label));
    return label;
}

} // namespace movola

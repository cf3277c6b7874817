#include "gui/dialogs/update_dialog_card.h"

#include "gui/shell/dialog_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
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
    setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 16px; }").arg(objectName));
    _body = new QVBoxLayout(this);
    _body->setContentsMargins(24, 24, 24, 24);
    _body->setSpacing(12);

    auto *iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("dialogIcon"));
    iconLabel->setPixmap(style()->standardIcon(icon).pixmap(40, 40));
    iconLabel->setAlignment(Qt::AlignHCenter);
    _body->addWidget(iconLabel);

    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setAlignment(Qt::AlignHCenter);
    QFont font = titleLabel->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    titleLabel->setFont(font);
    _body->addWidget(titleLabel);
}

QLabel *UpdateDialogCard::addText(const QString &text, bool small) {
    auto *label = new QLabel(text, this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    if (small) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    _body->addWidget(label);
    return label;
}

QPushButton *UpdateDialogCard::addButton(const QString &text, const QVariant &result, bool filled) {
    auto *button = new QPushButton(text, this);
    button->setAccessibleName(text);
    button->setDefault(filled);
    if (filled) {
        button->setStyleSheet(QStringLiteral("QPushButton { background: #1565c0; color: white; border-radius: 8px; "
                                             "padding: 8px 16px; }"));
    }
    connect(button, &QPushButton::clicked, this, [this, result] { DialogOverlay::finish(this, result); });
    return button;
}

QLabel *UpdateDialogCard::addSpinnerLine(const QString &text) {
    auto *row = new QHBoxLayout();
    auto *spinner = new QProgressBar(this);
    spinner->setObjectName(QStringLiteral("spinner"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(24, 8);
    auto *label = new QLabel(text, this);
    label->setWordWrap(true);
    row->addStretch();
    row->addWidget(spinner);
    row->addWidget(label);
    row->addStretch();
    _body->addLayout(row);
    return label;
}

} // namespace movola

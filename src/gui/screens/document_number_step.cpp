/*
 * Lays out the number step and turns what the user does into signals, without deciding whether the
 * login may go on. Typing, Enter and the two buttons are reported to the owner, which answers
 * through setSubtitle(), setCanContinue() and setNumber(). The continue button starts disabled and
 * changes only through setCanContinue().
 */
#include "gui/screens/document_number_step.h"

#include "gui/shell/app_localizations.h"
#include "gui/widgets/field_label.h"
#include "gui/widgets/material_button.h"
#include "gui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace movola {

DocumentNumberStep::DocumentNumberStep(QWidget *parent) : QWidget(parent) {
    const AppTheme &theme = AppTheme::lightTheme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(textLabel(AppLocalizations::pick(QStringLiteral("Iniciar sesión"), QStringLiteral("Log in")),
                                TextStyle::HeadlineSmall, this, theme.color(ColorRole::OnSurface)));
    _subtitle = textLabel(QString(), TextStyle::BodyLarge, this, theme.color(ColorRole::Primary));
    _subtitle->setObjectName(QStringLiteral("documentTypeSubtitle"));
    // Stays hidden, taking no room in the layout, until setSubtitle() brings a description.
    _subtitle->hide();
    layout->addWidget(_subtitle);
    layout->addSpacing(8);

    const QString label =
        AppLocalizations::pick(QStringLiteral("Número de documento*"), QStringLiteral("Document number*"));
    _number = new QLineEdit(this);
    _number->setObjectName(QStringLiteral("documentNumberField"));
    _number->setAccessibleName(label);
    _number->setPlaceholderText(AppLocalizations::pick(QStringLiteral("Ingresa tu número de documento"),
                                                       QStringLiteral("Enter your document number")));
    // This is a hint for on-screen keyboards; it does not filter what is typed or pasted.
    _number->setInputMethodHints(Qt::ImhDigitsOnly);
    _number->setMinimumHeight(52);
    _number->setFont(AppTheme::font(TextStyle::BodyLarge));
    auto *labelView = new FieldLabel(label, _number, this);
    labelView->setObjectName(QStringLiteral("documentNumberLabel"));
    layout->addWidget(labelView);
    layout->addWidget(_number);
    // textEdited follows the user's edits but not setText(), which is why setNumber() does not
    // come back as numberEdited.
    connect(_number, &QLineEdit::textEdited, this, &DocumentNumberStep::numberEdited);
    // Enter is reported even while the continue button is disabled, so the receiver has to check
    // the number itself.
    connect(_number, &QLineEdit::returnPressed, this, &DocumentNumberStep::continueRequested);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    _back =
        new MaterialButton(AppLocalizations::pick(QStringLiteral("Atrás"), QStringLiteral("Back")),
                           MaterialButton::Kind::outlined, QStringLiteral(":/assets/svg/icons/arrow_back.svg"), this);
    _back->setObjectName(QStringLiteral("documentNumberBack"));
    _continue = new MaterialButton(AppLocalizations::pick(QStringLiteral("Continuar"), QStringLiteral("Continue")),
                                   MaterialButton::Kind::filled, {}, this);
    _continue->setObjectName(QStringLiteral("documentNumberContinue"));
    _continue->setEnabled(false);
    buttons->addWidget(_back, 1);
    buttons->addWidget(_continue, 1);
    layout->addLayout(buttons);
    connect(_back, &QPushButton::clicked, this, &DocumentNumberStep::backRequested);
    connect(_continue, &QPushButton::clicked, this, &DocumentNumberStep::continueRequested);
    setTabOrder(_number, _back);
    setTabOrder(_back, _continue);
}

// Visibility depends on whether a value is present, not on its length: an empty string still shows
// the label, and only nullopt hides it.
void DocumentNumberStep::setSubtitle(const std::optional<QString> &description) {
    _subtitle->setText(description.value_or(QString()));
    _subtitle->setVisible(description.has_value());
}

void DocumentNumberStep::setCanContinue(bool can) {
    _continue->setEnabled(can);
}

void DocumentNumberStep::setNumber(const QString &text) {
    // setText() moves the cursor to the end and clears the selection and the undo history.
    // Skipping equal text lets the owner write back what was just typed without disturbing someone
    // who is editing in the middle of the number.
    if (_number->text() != text) {
        _number->setText(text);
    }
}

} // namespace movola

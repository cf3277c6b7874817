/*
 * Builds a notice card and shows it as one awaitable step. The static exec() creates the card and
 * hands it to DialogOverlay::exec, and the card's only button reports back through
 * DialogOverlay::finish. The value passed there carries no choice, since exec() drops the result
 * and just completes.
 */
#include "gui/shell/message_dialog.h"

#include "gui/shell/app_theme.h"
#include "gui/shell/dialog_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace movola {

MessageDialog::MessageDialog(const QString &title, const QStringList &paragraphs, const QString &button,
                             QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("messageDialog"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the white rounded card would not be drawn.
    setAttribute(Qt::WA_StyledBackground);
    setMinimumWidth(kMinWidth);
    setMaximumWidth(kMaxWidth);
    const AppTheme &theme = AppTheme::lightTheme();
    setStyleSheet(QStringLiteral(R"(
#messageDialog { background: white; border-radius: 16px; }
#messageDialogTitle { color: rgba(0, 0, 0, 222); %1 }
QLabel[paragraph="true"] { color: rgba(0, 0, 0, 222); %2 }
QPushButton { background: %3; color: %4; border: none; border-radius: 8px; padding: 10px 18px; %5 }
)")
                      .arg(AppTheme::css(TextStyle::TitleLarge), AppTheme::css(TextStyle::BodyMedium),
                           theme.color(ColorRole::Primary).name(), theme.color(ColorRole::OnPrimary).name(),
                           AppTheme::css(TextStyle::LabelLarge)));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("messageDialogTitle"));
    titleLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    for (const QString &text : paragraphs) {
        auto *paragraph = new QLabel(text, this);
        // The style sheet selects body labels by this dynamic property, so any number of
        // paragraphs share one rule without needing object names.
        paragraph->setProperty("paragraph", true);
        paragraph->setWordWrap(true);
        paragraph->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(paragraph);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(button, this);
    close->setAccessibleName(button);
    close->setDefault(true);
    buttons->addWidget(close);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, [this] { DialogOverlay::finish(this, true); });
}

// Title, paragraphs and button text are taken by value, so the coroutine frame owns its copies and
// does not depend on the caller's strings.
QCoro::Task<> MessageDialog::exec(QWidget *window, QString title, QStringList paragraphs, QString button) {
    co_await DialogOverlay::exec(window, new MessageDialog(title, paragraphs, button), /*dismissible=*/false);
}

} // namespace movola

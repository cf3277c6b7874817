/*
 * Builds the failure card and waits until it has closed. The entry coroutine cleans the message
 * first and classifies the cleaned text, so the badge and the default title follow from what the
 * user reads; the constructor turns that type into widgets. The follow-up is stored in the card,
 * and only the button's handler takes it out and runs it, so closing the card in another way drops
 * it.
 */
#include "gui/dialogs/error_dialog.h"

#include "core/backend/error_text_rules.h"
#include "gui/shell/app_localizations.h"
#include "gui/shell/app_theme.h"
#include "gui/shell/dialog_overlay.h"
#include "gui/widgets/material_button.h"
#include "gui/widgets/svg_icon.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace movola {

namespace {

// A circle in `background` holding the icon in `foreground`.
QWidget *badge(const QString &icon, const QColor &foreground, const QColor &background, QWidget *parent) {
    auto *circle = new QFrame(parent);
    circle->setObjectName(QStringLiteral("errorBadge"));
    // The radius of 36 in the style sheet is half of this side, which makes the square a full
    // circle; the two numbers must change together.
    circle->setFixedSize(72, 72);
    // name() without a format gives #rrggbb and drops the alpha, so a translucent background has
    // to be set by the caller afterwards. The object name in the selector keeps the rule to the
    // circle itself.
    circle->setStyleSheet(
        QStringLiteral("QFrame#errorBadge { background: %1; border-radius: 36px; }").arg(background.name()));
    auto *layout = new QVBoxLayout(circle);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SvgIcon(icon, QSize(40, 40), foreground, circle), 0, Qt::AlignCenter);
    return circle;
}

} // namespace

// A plain substring search on the lower-cased text, so the phrases must be written in lower case.
// "Usuario no encontrado" contains the second phrase and becomes a warning; a phrase also matches
// inside a longer word, as "verifica" does in "verificación".
ErrorDialog::ErrorType ErrorDialog::determineErrorType(const QString &message) {
    const QString lower = message.toLower();
    for (const char *phrase : {"no corresponden", "no encontrado", "verifica", "pausas activas"}) {
        if (lower.contains(QLatin1String(phrase))) {
            return ErrorType::warning;
        }
    }
    return ErrorType::error;
}

// Only an absent title falls back to the type's; one that is given but empty is returned as it is.
QString ErrorDialog::titleFor(ErrorType type, const std::optional<QString> &title) {
    if (title) {
        return *title;
    }
    return type == ErrorType::warning
               ? AppLocalizations::pick(QStringLiteral("Verifica tus datos"), QStringLiteral("Verify your data"))
               : QStringLiteral("Error");
}

QCoro::Task<> ErrorDialog::show(QWidget *context, const QString &message, std::function<void()> onDismiss,
                                std::optional<QString> title) {
    if (!context) {
        co_return;
    }
    const QString cleaned = cleanErrorMessage(message);
    // The follow-up belongs to the dialog and runs on the button press itself. The caller resumes
    // only on a later turn of the event loop, when the window and what the follow-up touches may
    // already be gone; a dialog that goes away unanswered takes its follow-up with it.
    auto *dialog = new ErrorDialog(cleaned, std::move(title), determineErrorType(cleaned), std::move(onDismiss));
    auto answering = DialogOverlay::exec(context->window(), dialog, /*dismissible=*/true);
    co_await answering;
}

ErrorDialog::ErrorDialog(const QString &message, std::optional<QString> title, ErrorType type,
                         std::function<void()> onDismiss, QWidget *parent)
    : QFrame(parent), _type(type), _onDismiss(std::move(onDismiss)) {
    const AppTheme &theme = AppTheme::lightTheme();
    setObjectName(QStringLiteral("errorDialog"));
    setAccessibleName(titleFor(type, title));
    setMinimumWidth(kMinWidth);
    setMaximumWidth(kMaxWidth);
    setStyleSheet(QStringLiteral("QFrame#errorDialog { background: %1; border-radius: 20px; }")
                      .arg(theme.color(ColorRole::SurfaceContainerLowest).name()));

    // The button is made first: it leads the card's focus chain, so the keyboard is on it as soon as
    // the dialog opens (Enter confirms).
    _button = new MaterialButton(AppLocalizations::pick(QStringLiteral("Entendido"), QStringLiteral("Understood")),
                                 MaterialButton::Kind::filled, {}, this);
    _button->setObjectName(QStringLiteral("errorDialogButton"));
    _button->setDefault(true);
    // Focus given to the card itself is passed on to the button.
    setFocusProxy(_button);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 24);
    layout->setSpacing(16);

    if (type == ErrorType::warning) {
        layout->addWidget(badge(QStringLiteral(":/assets/svg/icons/warning.svg"), QColor(0xFF, 0xA0, 0x00),
                                QColor(0xFF, 0xF3, 0xE0), this),
                          0, Qt::AlignHCenter);
    } else {
        // The error badge is tinted with a tenth of the error colour. badge() would lose that
        // alpha, so it is called with plain white, and the sheet set below replaces the white with
        // a colour written as #aarrggbb.
        QColor back = theme.color(ColorRole::Error);
        back.setAlphaF(0.1);
        auto *circle = badge(QStringLiteral(":/assets/svg/icons/error_outline.svg"), theme.color(ColorRole::Error),
                             QColor(Qt::white), this);
        circle->setStyleSheet(QStringLiteral("QFrame#errorBadge { background: %1; border-radius: 36px; }")
                                  .arg(back.name(QColor::HexArgb)));
        layout->addWidget(circle, 0, Qt::AlignHCenter);
    }

    _title = new QLabel(titleFor(type, title), this);
    _title->setObjectName(QStringLiteral("errorDialogTitle"));
    _title->setFont(AppTheme::font(TextStyle::TitleLarge));
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    layout->addWidget(_title);

    // Cleaned here too, because the constructor is public and may be given a raw message; a text
    // coming through show() passes the cleaning twice.
    _message = new QLabel(cleanErrorMessage(message), this);
    _message->setObjectName(QStringLiteral("errorDialogMessage"));
    _message->setFont(AppTheme::font(TextStyle::BodyMedium));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _message->setStyleSheet(QStringLiteral("color: %1;").arg(theme.color(ColorRole::OnSurfaceVariant).name()));
    layout->addWidget(_message);

    // Adds to the layout's spacing of 16, so the button sits 20 below the message.
    layout->addSpacing(4);
    layout->addWidget(_button);
    connect(_button, &QPushButton::clicked, this, [this] {
        // Close first, then the follow-up: it may navigate or open the next dialog.
        auto followUp = _onDismiss;
        // Emptied before closing, so a second click finds no follow-up. The local copy can then
        // run without reading the card again after it has been closed.
        _onDismiss = nullptr;
        DialogOverlay::finish(this, true);
        if (followUp) {
            followUp();
        }
    });
}

QString ErrorDialog::titleText() const {
    return _title->text();
}

// The text as displayed, after cleaning, which may differ from the message passed in.
QString ErrorDialog::messageText() const {
    return _message->text();
}

} // namespace movola

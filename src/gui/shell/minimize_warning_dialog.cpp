/*
 * Asks the user to confirm going to the tray and returns the answer to an awaiting caller. ask()
 * puts the card into DialogOverlay and suspends; a button press goes through answer(), which
 * finishes the overlay with a map that ask() turns into a MinimizeWarningResult. The two sides
 * share only the map's key strings, so these must stay equal in both. The first show also starts
 * an opening animation, which runs independently of the answer.
 */
#include "gui/shell/minimize_warning_dialog.h"

#include "gui/shell/app_theme.h"
#include "gui/shell/dialog_overlay.h"
#include "gui/shell/shell_icons.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace movola {

namespace {

// The same blue as rgba(33, 150, 243, ...) in the style sheet below: 0x21 is 33, 0x96 is 150 and
// 0xF3 is 243. A change here has to be repeated there, or the info box no longer matches the title
// and the button.
const QColor kHeaderBlue(0x21, 0x96, 0xF3);

// Filled by position in textsFor(), so the order of the fields is the order of the strings there.
struct Texts {
    QString title;
    QString body;
    QString info;
    QString confirm;
};

Texts textsFor(bool forWebViewClose) {
    if (forWebViewClose) {
        return {QStringLiteral("Cerrar ventana de pausa"),
                QStringLiteral("La ventana de pausa se cerrará, pero la aplicación continuará ejecutándose en segundo "
                               "plano. Tus pausas activas seguirán programadas y podrás restaurar la ventana desde la "
                               "bandeja del sistema."),
                QStringLiteral("Puedes restaurar la ventana desde el ícono de la bandeja del sistema cuando quieras "
                               "continuar con tu pausa"),
                QStringLiteral("Entendido")};
    }
    return {QStringLiteral("Minimizando a la bandeja"),
            QStringLiteral("La aplicación continuará ejecutándose en segundo plano para mantener tus pausas activas "
                           "programadas."),
            QStringLiteral("Haz clic en el ícono de la bandeja del sistema para restaurar la ventana"),
            QStringLiteral("Minimizar")};
}

// The pixmap is drawn for the parent's device pixel ratio but keeps its logical size, so a label
// fixed at size by size shows it unscaled and uncropped. The parent must not be null, because its
// ratio is read here.
QLabel *iconLabel(ShellIcon icon, int size, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(shellIcon(icon, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

MinimizeWarningDialog::MinimizeWarningDialog(bool forWebViewClose, QWidget *parent)
    : QWidget(parent), _forWebViewClose(forWebViewClose) {
    const Texts texts = textsFor(forWebViewClose);
    setObjectName(QStringLiteral("minimizeWarningDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setMaximumWidth(kMaxWidth);
    // The placeholders are filled by one arg() call with six strings, which replaces them all in a
    // single pass; %1 is used three times and gets the blue each time. The alpha values run from 0
    // to 255, so 20 is a tint of about 8 % and 77 a border of about 30 %.
    setStyleSheet(QStringLiteral(R"(
#minimizeWarningDialog { background: white; border-radius: 16px; }
#minimizeWarningTitle { color: %1; %2 }
#minimizeWarningBody { color: rgba(0, 0, 0, 222); %3 }
#minimizeWarningInfo { background: rgba(33, 150, 243, 20); border: 1px solid rgba(33, 150, 243, 77); border-radius: 8px; }
#minimizeWarningInfoText { color: %1; %4 }
QPushButton { border-radius: 8px; padding: 10px 18px; %5 }
QPushButton#cancelButton { background: transparent; color: %6; border: none; }
QPushButton#confirmButton { background: %1; color: white; border: none; }
)")
                      .arg(kHeaderBlue.name(), AppTheme::css(TextStyle::TitleLarge),
                           AppTheme::css(TextStyle::BodyMedium), AppTheme::css(TextStyle::BodySmall),
                           AppTheme::css(TextStyle::LabelLarge), QColor(0x61, 0x61, 0x61).name()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(iconLabel(ShellIcon::Minimize, 28, kHeaderBlue, this));
    auto *title = new QLabel(texts.title, this);
    title->setObjectName(QStringLiteral("minimizeWarningTitle"));
    title->setWordWrap(true);
    header->addWidget(title, 1);
    layout->addLayout(header);

    auto *body = new QLabel(texts.body, this);
    body->setObjectName(QStringLiteral("minimizeWarningBody"));
    body->setWordWrap(true);
    layout->addWidget(body);

    auto *info = new QWidget(this);
    info->setObjectName(QStringLiteral("minimizeWarningInfo"));
    // The info box is a bare QWidget, so it needs the attribute for itself; the one set on the
    // card does not reach its children.
    info->setAttribute(Qt::WA_StyledBackground);
    auto *infoLayout = new QHBoxLayout(info);
    infoLayout->setContentsMargins(12, 12, 12, 12);
    infoLayout->setSpacing(10);
    // The icon is created as a child of the card, and adding it to this layout moves it under the
    // info box. Aligned to the top, it stays beside the first line when the text wraps.
    infoLayout->addWidget(iconLabel(ShellIcon::Info, 20, kHeaderBlue, this), 0, Qt::AlignTop);
    auto *infoText = new QLabel(texts.info, info);
    infoText->setObjectName(QStringLiteral("minimizeWarningInfoText"));
    infoText->setWordWrap(true);
    infoLayout->addWidget(infoText, 1);
    layout->addWidget(info);

    _dontShowAgain = new QCheckBox(QStringLiteral("No mostrar este mensaje nuevamente"), this);
    _dontShowAgain->setAccessibleName(_dontShowAgain->text());
    layout->addWidget(_dontShowAgain);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(cancel->text());
    auto *confirm = new QPushButton(texts.confirm, this);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setAccessibleName(confirm->text());
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    // Both buttons finish the dialog through answer(), so the state of the check box is reported
    // for a refusal as well as for a confirmation.
    connect(cancel, &QPushButton::clicked, this, [this] { answer(false); });
    connect(confirm, &QPushButton::clicked, this, [this] { answer(true); });
    // Tab order is built as a chain: each call places its second widget after its first, so the
    // pair that ends in cancel has to come before the pair that starts from it.
    setTabOrder(_dontShowAgain, cancel);
    setTabOrder(cancel, confirm);
}

// Packs both values into one map because the overlay hands back a single QVariant. With Cancel
// pressed and the box ticked, the map holds minimize = false and dontShowAgain = true, and it is
// up to the caller what that combination means.
void MinimizeWarningDialog::answer(bool minimize) {
    DialogOverlay::finish(this, QVariantMap{{QStringLiteral("minimize"), minimize},
                                            {QStringLiteral("dontShowAgain"), _dontShowAgain->isChecked()}});
}

void MinimizeWarningDialog::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, for instance after its window was
    // hidden; the flag keeps the opening animation to the first one.
    if (_animated) {
        return;
    }
    _animated = true;
    // Once the overlay's layout has placed the card: grow it from 0.8 of its size about its centre
    // while it fades in. The layout takes the geometry over again on the next resize.
    QTimer::singleShot(0, this, [this] {
        // The rectangle given by the layout is both the end state and the fixed centre of the
        // growth. It is copied into the handlers below, because geometry() changes with every step
        // of the animation.
        const QRect target = geometry();
        auto *opacity = new QGraphicsOpacityEffect(this);
        opacity->setOpacity(0.0);
        setGraphicsEffect(opacity);

        // The first frame already shows the starting size.
        QRect start(0, 0, qRound(target.width() * kStartScale), qRound(target.height() * kStartScale));
        // For a target of 400 by 250 the start is 320 by 200, moved so that both share the same
        // centre.
        start.moveCenter(target.center());
        setGeometry(start);

        auto *group = new QParallelAnimationGroup(this);
        auto *scale = new QVariantAnimation(group);
        scale->setStartValue(kStartScale);
        scale->setEndValue(1.0);
        scale->setDuration(kOpenMs);
        // An elastic curve runs past its end value before it settles, so the factor is above 1.0
        // for a moment and the computed rectangle is then larger than the target.
        scale->setEasingCurve(QEasingCurve::OutElastic);
        connect(scale, &QVariantAnimation::valueChanged, this, [this, target](const QVariant &value) {
            const qreal factor = value.toReal();
            QRect rect(0, 0, qRound(target.width() * factor), qRound(target.height() * factor));
            rect.moveCenter(target.center());
            setGeometry(rect);
        });
        auto *fade = new QPropertyAnimation(opacity, "opacity", group);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setDuration(kOpenMs);
        group->addAnimation(scale);
        group->addAnimation(fade);
        // The group finishes once both animations have ended. Only then may the effect go:
        // setGraphicsEffect(nullptr) deletes it, and the fade writes to its opacity until the end.
        connect(group, &QAbstractAnimation::finished, this, [this, target] {
            setGeometry(target);
            // Painting through the effect costs on every frame: it is done.
            setGraphicsEffect(nullptr);
        });
        group->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

QCoro::Task<std::optional<MinimizeWarningResult>> MinimizeWarningDialog::ask(QWidget *window, bool forWebViewClose) {
    const QVariant result =
        co_await DialogOverlay::exec(window, new MinimizeWarningDialog(forWebViewClose), /*dismissible=*/false);
    // An invalid QVariant means that no answer was given, which is different from Cancel: Cancel
    // yields a valid map with minimize = false. Callers can tell the two apart by the empty
    // optional.
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    const QVariantMap map = result.toMap();
    // A key that is absent from the map would read as false, so a misspelt key shows up as a
    // refusal and not as an error.
    co_return MinimizeWarningResult{map.value(QStringLiteral("minimize")).toBool(),
                                    map.value(QStringLiteral("dontShowAgain")).toBool()};
}

} // namespace movola

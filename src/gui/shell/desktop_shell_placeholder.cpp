/*
 * Builds a fixed two-line card once in the constructor and leaves its position to the layout,
 * while the gradient behind it is painted anew on each paint event. The colours do not follow the
 * light or dark theme; only the second line's size and weight come from the theme's text scale.
 */
#include "gui/shell/desktop_shell_placeholder.h"

#include "gui/shell/app_theme.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace movola {

DesktopShellPlaceholder::DesktopShellPlaceholder(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("desktopShellPlaceholder"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);

    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("placeholderCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the white rounded background on the card; a bare rule would also reach
    // the labels inside it.
    card->setStyleSheet(QStringLiteral("#placeholderCard { background: white; border-radius: 16px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 60));
    // The card takes ownership of the effect.
    card->setGraphicsEffect(shadow);

    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Brisavel"), card);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 222); font-size: 24px; font-weight: 700;"));
    auto *text = new QLabel(QStringLiteral("La aplicación se ejecuta en segundo plano."), card);
    text->setObjectName(QStringLiteral("placeholderText"));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 222); ") + AppTheme::css(TextStyle::BodyMedium));
    layout->addWidget(title);
    layout->addWidget(text);

    // The centre alignment keeps the card at its preferred size instead of stretching it over the
    // window.
    outer->addWidget(card, 0, Qt::AlignCenter);
}

void DesktopShellPlaceholder::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // Taken from the current rectangle, so the gradient spans the full height after a resize.
    QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
    gradient.setColorAt(0.0, QColor::fromRgb(kTop));
    gradient.setColorAt(1.0, QColor::fromRgb(kBottom));
    painter.fillRect(rect(), gradient);
}

} // namespace movola

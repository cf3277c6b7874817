/*
 * Styles a push button once, at construction, from the light theme, with one style sheet for each
 * kind. The icon is a rendered picture that the style sheet cannot recolour, so `updateIcon` draws
 * it again whenever the enabled state changes.
 */
#include "gui/widgets/material_button.h"

#include "gui/shell/app_theme.h"
#include "gui/widgets/svg_icon.h"

#include <QEvent>

namespace movola {

MaterialButton::MaterialButton(const QString &text, Kind kind, const QString &iconResource, QWidget *parent)
    : QPushButton(text, parent), _kind(kind), _iconResource(iconResource) {
    setObjectName(kind == Kind::filled ? QStringLiteral("filledButton") : QStringLiteral("outlinedButton"));
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    // The 24px corner radius below is half of this height, which gives fully round ends; a taller
    // button would keep a straight piece at its sides.
    setMinimumHeight(48);
    setAutoDefault(true);
    const AppTheme &theme = AppTheme::lightTheme();
    const QColor primary = theme.color(ColorRole::Primary);
    // The disabled colours are translucent, so they are written below as `HexArgb`; a plain
    // `name()` would drop the alpha.
    QColor disabledBack = theme.color(ColorRole::OnSurface);
    disabledBack.setAlphaF(0.12);
    QColor disabledText = theme.color(ColorRole::OnSurface);
    disabledText.setAlphaF(0.38);
    const QString font = AppTheme::css(TextStyle::TitleSmall);
    if (kind == Kind::filled) {
        // `darker(112)` divides the brightness by 1.12, so a value of 200 becomes about 178 under
        // the pointer.
        setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 24px;"
                                     " padding: 0 24px; %3 }"
                                     "QPushButton:hover { background: %4; }"
                                     "QPushButton:focus { border: 2px solid %5; }"
                                     "QPushButton:disabled { background: %6; color: %7; }")
                          .arg(primary.name(), theme.color(ColorRole::OnPrimary).name(), font,
                               primary.darker(112).name(), theme.color(ColorRole::PrimaryContainer).darker(150).name(),
                               disabledBack.name(QColor::HexArgb), disabledText.name(QColor::HexArgb)));
    } else {
        // The focus border reuses %1, the text colour, and the disabled border takes the faint
        // colour that fills the other kind.
        setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                     " border-radius: 24px; padding: 0 24px; %3 }"
                                     "QPushButton:hover { background: %4; }"
                                     "QPushButton:focus { border: 2px solid %1; }"
                                     "QPushButton:disabled { color: %5; border-color: %6; }")
                          .arg(primary.name(), theme.color(ColorRole::Outline).name(), font,
                               theme.color(ColorRole::PrimaryContainer).name(), disabledText.name(QColor::HexArgb),
                               disabledBack.name(QColor::HexArgb)));
    }
    // Draws the first icon, as `EnabledChange` arrives only for later changes.
    updateIcon();
}

void MaterialButton::changeEvent(QEvent *event) {
    // The base class reacts first, so the icon is redrawn on a button that is already up to date.
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        updateIcon();
    }
}

void MaterialButton::updateIcon() {
    if (_iconResource.isEmpty()) {
        return;
    }
    const AppTheme &theme = AppTheme::lightTheme();
    QColor color = _kind == Kind::filled ? theme.color(ColorRole::OnPrimary) : theme.color(ColorRole::Primary);
    // The icon fades with the text: same colour role and same 0.38 opacity as `disabledText`.
    if (!isEnabled()) {
        color = theme.color(ColorRole::OnSurface);
        color.setAlphaF(0.38);
    }
    setIconSize(QSize(18, 18));
    // The screen's pixel ratio goes into the rendering, which happens here only, not when the
    // button moves to a screen with another ratio.
    setIcon(QIcon(SvgIcon::render(_iconResource, iconSize(), devicePixelRatioF(), color)));
}

} // namespace movola

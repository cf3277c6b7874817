/*
 * A push button whose look and enabled state follow two stored values, the colour and the action.
 * Both setters end in `applyStyle`, which rebuilds the whole style sheet from `_color`.
 */
#include "gui/widgets/custom_button.h"

#include "gui/shell/app_theme.h"

namespace movola {

CustomButton::CustomButton(const QString &label, const QColor &color, std::function<void()> onPressed, QWidget *parent)
    : QPushButton(label, parent), _color(color) {
    // The style sheet selects by this name; under another name none of its rules would match.
    setObjectName(QStringLiteral("customButton"));
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(true);
    // The stored action is looked up at each click, so `setOnPressed` can replace it without
    // reconnecting.
    connect(this, &QPushButton::clicked, this, [this] {
        if (_onPressed) {
            _onPressed();
        }
    });
    setLabel(label);
    setOnPressed(std::move(onPressed));
}

void CustomButton::setLabel(const QString &label) {
    setText(label);
    setAccessibleName(label);
}

void CustomButton::setColor(const QColor &color) {
    _color = color;
    applyStyle();
}

void CustomButton::setOnPressed(std::function<void()> onPressed) {
    _onPressed = std::move(onPressed);
    setEnabled(static_cast<bool>(_onPressed));
    applyStyle();
}

void CustomButton::applyStyle() {
    QColor disabled = _color;
    // An opaque colour gets alpha 0x61 here, and the `HexArgb` form is what carries it into the
    // style sheet.
    disabled.setAlphaF(0.38);
    setStyleSheet(QStringLiteral("QPushButton#customButton { background: %1; color: white; border: none;"
                                 " border-radius: 12px; %3 }"
                                 "QPushButton#customButton:disabled { background: %2; }"
                                 "QPushButton#customButton:focus { border: 2px solid %4; }")
                      .arg(_color.name(QColor::HexArgb), disabled.name(QColor::HexArgb),
                           AppTheme::css(TextStyle::TitleMedium), _color.darker(150).name()));
}

} // namespace movola

#pragma once

#include <QColor>
#include <QPushButton>

#include <functional>

namespace movola {

// The wide button of the older login page: 450 x 48, its label in white on `color`. Pressing it
// runs `onPressed`; without one it is shown disabled and does nothing.
class CustomButton final : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 450;
    static constexpr int kHeight = 48;

    CustomButton(const QString &label, const QColor &color, std::function<void()> onPressed = {},
                 QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setColor(const QColor &color);
    // An empty action disables the button.
    void setOnPressed(std::function<void()> onPressed);
    QColor color() const { return _color; }

private:
    void applyStyle();

    QColor _color;
    std::function<void()> _onPressed;
};

} // namespace movola

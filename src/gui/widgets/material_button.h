#pragma once

#include <QPushButton>

namespace movola {

// A button of the login screens in the theme's colours: filled (the main action of a step),
// outlined (going back) or text-only. Optionally with an icon from the resources before its text.
class MaterialButton final : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { filled, outlined };

    MaterialButton(const QString &text, Kind kind, const QString &iconResource = {}, QWidget *parent = nullptr);

    Kind kind() const { return _kind; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateIcon();

    Kind _kind;
    QString _iconResource;
};

} // namespace movola

#pragma once

#include <QFrame>
#include <QStyle>
#include <QVariant>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace movola {

// The frame all update dialogs share: a card with rounded corners of radius 16, its width held
// between a minimum and a maximum, an icon at the top and a title. The dialogs fill its body.
class UpdateDialogCard : public QFrame {
    Q_OBJECT
public:
    UpdateDialogCard(const QString &objectName, int minWidth, int maxWidth, QStyle::StandardPixmap icon,
                     const QString &title, QWidget *parent = nullptr);

    QVBoxLayout *body() const { return _body; }
    // A text line of the body; `small` for secondary text.
    QLabel *addText(const QString &text, bool small = false);
    // A button that closes the dialog with `result`.
    QPushButton *addButton(const QString &text, const QVariant &result, bool filled);
    // A small spinner beside `text`; the label is returned so that the text can follow a value.
    QLabel *addSpinnerLine(const QString &text);
    // A small spinner beside the title.
    void addSpinnerBesideTitle();

private:
    static constexpr int kSpinnerDiameter = 16;
    // `label` centred with a spinner on its left.
    QHBoxLayout *spinnerRow(QLabel *label);

    QVBoxLayout *_body = nullptr;
    QLabel *_title = nullptr;
};

} // namespace movola

#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace movola {

// An indeterminate circular progress indicator: an arc in the theme's primary colour turning while
// the spinner is shown.
class ProgressSpinner final : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int diameter = 36, QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(_diameter, _diameter); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int _diameter;
    QColor _color;
    QVariantAnimation _turn;
};

} // namespace movola

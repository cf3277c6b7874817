/*
 * Draws a rotating three-quarter arc. A looping animation supplies the angle and each new value
 * requests a repaint; it runs only between the show and hide events, so a hidden spinner costs no
 * repaints.
 */
#include "gui/widgets/progress_spinner.h"

#include "gui/shell/app_theme.h"

#include <QPainter>

namespace movola {

ProgressSpinner::ProgressSpinner(int diameter, QWidget *parent)
    : QWidget(parent), _diameter(diameter), _color(AppTheme::lightTheme().color(ColorRole::Primary)) {
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("Cargando"));
    _turn.setStartValue(0);
    _turn.setEndValue(360);
    _turn.setDuration(1200);
    _turn.setLoopCount(-1);
    connect(&_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ProgressSpinner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _turn.start();
}

void ProgressSpinner::hideEvent(QHideEvent *event) {
    _turn.stop();
    QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A tenth of the diameter, but at least 3: a diameter of 48 gives 4.8, and 20 gives 3.
    const qreal stroke = qMax(3.0, _diameter / 10.0);
    // The pen is centred on the arc's outline, so without an inset half the stroke would be cut
    // off.
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    QPen pen(_color, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Negated below to turn clockwise: at 90 the arc starts at six o'clock.
    const int angle = _turn.currentValue().toInt();
    // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock.
    painter.drawArc(box, -angle * 16, 270 * 16);
}

} // namespace movola

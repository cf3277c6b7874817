/*
 * Draws the pictograms with QPainter in coordinates given as fractions of the requested size, so
 * one description serves every size and screen scale.
 */
#include "gui/shell/shell_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace movola {

QPixmap shellIcon(ShellIcon icon, int size, const QColor &color, qreal devicePixelRatio) {
    // The buffer is in device pixels: size 20 at a ratio of 1.5 gives 30 by 30. Setting the ratio
    // before the painter opens lets all drawing below use logical units. A new pixmap has
    // undefined content, hence the transparent fill.
    QPixmap pixmap(qRound(size * devicePixelRatio), qRound(size * devicePixelRatio));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The stroke grows with the icon: 2 units wide at size 24.
    QPen pen(color, s / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (icon) {
    case ShellIcon::Minimize: {
        // A window outline with a bar at its foot: the window goes down to the tray.
        p.setPen(pen);
        p.drawRoundedRect(QRectF(s * 0.14, s * 0.14, s * 0.72, s * 0.72), s * 0.1, s * 0.1);
        p.drawLine(QPointF(s * 0.32, s * 0.66), QPointF(s * 0.68, s * 0.66));
        break;
    }
    case ShellIcon::Info:
    case ShellIcon::Error: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
        p.setBrush(Qt::white);
        // Both signs share this stroke width on a disc. Info has its dot above the bar; Error has
        // the bar above the dot.
        const qreal w = s * 0.11;
        if (icon == ShellIcon::Info) {
            p.drawEllipse(QPointF(s * 0.5, s * 0.3), w * 0.62, w * 0.62);
            p.drawRoundedRect(QRectF(s * 0.5 - w / 2, s * 0.42, w, s * 0.34), w / 2, w / 2);
        } else {
            p.drawRoundedRect(QRectF(s * 0.5 - w / 2, s * 0.22, w, s * 0.36), w / 2, w / 2);
            p.drawEllipse(QPointF(s * 0.5, s * 0.72), w * 0.62, w * 0.62);
        }
        break;
    }
    case ShellIcon::BackArrow: {
        p.setPen(pen);
        QPainterPath path;
        path.moveTo(s * 0.5, s * 0.2);
        path.lineTo(s * 0.2, s * 0.5);
        path.lineTo(s * 0.5, s * 0.8);
        // A second moveTo starts the shaft at the arrow's tip; without it a line would run there
        // from the lower end of the head.
        path.moveTo(s * 0.2, s * 0.5);
        path.lineTo(s * 0.82, s * 0.5);
        p.drawPath(path);
        break;
    }
    }
    return pixmap;
}

} // namespace movola

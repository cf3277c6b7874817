#include "gui/widgets/svg_icon.h"

#include <QPainter>
#include <QImageReader>

namespace movola {

SvgIcon::SvgIcon(const QString &resource, QSize size, const QColor &tint, QWidget *parent)
    : QWidget(parent), _resource(resource), _size(size), _tint(tint) {
    setFixedSize(size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SvgIcon::setTint(const QColor &tint) {
    _tint = tint;
    update();
}

QPixmap SvgIcon::render(const QString &resource, QSize size, qreal devicePixelRatio, const QColor &tint) {
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Through the image plugin: the SVG library is loaded when the first picture is drawn,
        // not by every start of a program that mostly idles in the tray with no window shown.
        QImageReader reader(resource);
        const QSize natural = reader.size();
        const QSize drawn = natural.isValid() ? natural.scaled(pixels, Qt::KeepAspectRatio) : pixels;
        reader.setScaledSize(drawn);
        painter.drawImage(QPointF((pixels.width() - drawn.width()) / 2.0, (pixels.height() - drawn.height()) / 2.0),
                          reader.read());
        if (tint.isValid()) {
            // Every drawn pixel takes the tint; its coverage stays.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), tint);
        }
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void SvgIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, render(_resource, _size, devicePixelRatioF(), _tint));
}

} // namespace movola

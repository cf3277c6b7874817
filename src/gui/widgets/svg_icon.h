#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace movola {

// A vector image from the program's resources drawn at a fixed logical size, either in its own
// colours or tinted entirely in one colour. Sharp at any display scale: it is rendered for the
// device pixel ratio of the screen it is on.
class SvgIcon : public QWidget {
    Q_OBJECT
public:
    // An invalid `tint` keeps the image's own colours.
    SvgIcon(const QString &resource, QSize size, const QColor &tint = QColor(), QWidget *parent = nullptr);

    void setTint(const QColor &tint);
    QString resource() const { return _resource; }
    QColor tint() const { return _tint; }
    QSize sizeHint() const override { return _size; }

    // The image rendered at `size` logical pixels for `devicePixelRatio`, tinted when `tint` is valid.
    static QPixmap render(const QString &resource, QSize size, qreal devicePixelRatio, const QColor &tint = QColor());

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _resource;
    QSize _size;
    QColor _tint;
};

} // namespace movola

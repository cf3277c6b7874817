#pragma once

#include <QEasingCurve>
#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace movola {

// Pages side by side, one on screen at a time; a move slides to the target page over 300 ms with an
// ease-in-out curve. Pages off screen are hidden once a move ends, so the keyboard never reaches
// them.
class SlidingPager final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMoveMs = 300;

    explicit SlidingPager(QWidget *parent = nullptr);

    void addPage(QWidget *page);
    int count() const { return static_cast<int>(_pages.size()); }
    QWidget *page(int index) const { return _pages.value(index); }
    // The page the pager is on or moving to.
    int currentIndex() const { return _current; }
    bool isMoving() const { return _slide.state() == QAbstractAnimation::Running; }

    void animateToPage(int index);
    // The ease-in-out curve: a cubic Bezier through (0.42, 0) and (0.58, 1).
    static QEasingCurve easeInOut();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The move to `index` has ended and only that page is shown.
    void pageSettled(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place(qreal offset);
    void settle();

    QList<QPointer<QWidget>> _pages;
    int _current = 0;
    qreal _offset = 0; // in pages: 1.5 is half way between page 1 and page 2
    QVariantAnimation _slide;
};

} // namespace movola

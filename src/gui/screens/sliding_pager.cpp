/*
 * Lays child pages in a row and slides between them by changing one number, the offset counted in
 * pages. animateToPage() starts the animation, its values go through place(), which repositions
 * the pages, and its end goes through settle(), which hides the others and reports the page.
 * Resizing places the pages again at the same offset, even in the middle of a move.
 */
#include "gui/screens/sliding_pager.h"

#include <QResizeEvent>

#include <cmath>

namespace movola {

SlidingPager::SlidingPager(QWidget *parent) : QWidget(parent) {
    _slide.setDuration(kMoveMs);
    _slide.setEasingCurve(easeInOut());
    connect(&_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { place(value.toReal()); });
    connect(&_slide, &QVariantAnimation::finished, this, [this] { settle(); });
}

QEasingCurve SlidingPager::easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

void SlidingPager::addPage(QWidget *page) {
    page->setParent(this);
    _pages.append(page);
    page->setVisible(_pages.size() - 1 == _current);
    place(_offset);
}

void SlidingPager::animateToPage(int index) {
    if (index < 0 || index >= _pages.size()) {
        return;
    }
    _current = index;
    // Stopping before the end does not emit finished, so an interrupted move is neither settled
    // nor reported; the new one starts from the offset reached.
    _slide.stop();
    if (std::abs(_offset - index) < 1e-6) {
        settle();
        return;
    }
    // Every page between here and there is shown while it slides by.
    const int low = static_cast<int>(std::floor(std::min<qreal>(_offset, index)));
    const int high = static_cast<int>(std::ceil(std::max<qreal>(_offset, index)));
    // From offset 0.4 to page 2, low is 0 and high is 2, so pages 0, 1 and 2 are shown.
    for (int i = low; i <= high; ++i) {
        if (QWidget *p = page(i)) {
            p->show();
        }
    }
    _slide.setStartValue(_offset);
    _slide.setEndValue(static_cast<qreal>(index));
    _slide.start();
}

void SlidingPager::settle() {
    place(_current);
    for (int i = 0; i < _pages.size(); ++i) {
        // A page deleted elsewhere leaves a null slot, so the other indexes do not shift.
        if (_pages[i]) {
            _pages[i]->setVisible(i == _current);
        }
    }
    Q_EMIT pageSettled(_current);
}

void SlidingPager::place(qreal offset) {
    _offset = offset;
    const int w = width();
    for (int i = 0; i < _pages.size(); ++i) {
        if (_pages[i]) {
            // Width 400 and offset 1.5 put page 1 at x = -200 and page 2 at x = 200.
            _pages[i]->setGeometry(static_cast<int>(std::lround((i - offset) * w)), 0, w, height());
        }
    }
}

void SlidingPager::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place(_offset);
}

QSize SlidingPager::sizeHint() const {
    QSize hint(0, 0);
    for (const auto &p : _pages) {
        if (p) {
            hint = hint.expandedTo(p->sizeHint());
        }
    }
    return hint;
}

QSize SlidingPager::minimumSizeHint() const {
    QSize hint(0, 0);
    for (const auto &p : _pages) {
        if (p) {
            hint = hint.expandedTo(p->minimumSizeHint());
        }
    }
    return hint;
}

} // namespace movola

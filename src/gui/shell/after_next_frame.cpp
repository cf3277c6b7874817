#include "gui/shell/after_next_frame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <QCoro/QCoroSignal>

#include <memory>

namespace movola {

namespace {

// Watches one widget for its next paint and runs the action once, after the paint has finished.
class PaintWatcher final : public QObject {
public:
    PaintWatcher(QWidget *widget, std::function<void()> action) : QObject(widget), _action(std::move(action)) {
        widget->installEventFilter(this);
        widget->update();
        // A window that stops painting (hidden meanwhile) still gets its action.
        QTimer::singleShot(kPaintWait, this, [this] { fire(); });
    }

    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            fire();
        }
        return false;
    }

private:
    static constexpr int kPaintWait = 250;

    void fire() {
        if (!_action) {
            return;
        }
        auto action = std::move(_action);
        _action = nullptr;
        // After the paint event: the frame is done when this turn of the loop returns.
        QTimer::singleShot(0, parent(), std::move(action));
        deleteLater();
    }

    std::function<void()> _action;
};

bool onScreen(QWidget *widget) {
    if (!widget || !widget->isVisible()) {
        return false;
    }
    const QWindow *handle = widget->window()->windowHandle();
    return handle && handle->isExposed();
}

} // namespace

void afterNextFrame(QWidget *widget, std::function<void()> action) {
    if (!widget) {
        return;
    }
    if (onScreen(widget)) {
        new PaintWatcher(widget, std::move(action));
        return;
    }
    QTimer::singleShot(0, widget, std::move(action));
}

QCoro::Task<> nextFrame(QWidget *widget) {
    if (!widget) {
        co_return;
    }
    // A relay object that lives with the widget: its destruction ends the wait as well.
    auto *relay = new QObject(widget);
    afterNextFrame(widget, [relay] { relay->deleteLater(); });
    co_await qCoro(relay, &QObject::destroyed);
}

} // namespace movola

#include "gui/shell/dialog_overlay.h"

#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace movola {

DialogOverlay::DialogOverlay(QWidget *window, QWidget *card, bool dismissible)
    : QWidget(window), _card(card), _dismissible(dismissible) {
    setObjectName(QStringLiteral("dialogOverlay"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(card, 0, Qt::AlignCenter);
    setGeometry(window->rect());
    window->installEventFilter(this);
    show();
    raise();
    card->setFocus();
}

DialogOverlay::~DialogOverlay() {
    // A window that goes away takes its dialogs along: whoever waits gets an invalid result.
    if (!_closed) {
        _closed = true;
        Q_EMIT finished(QVariant());
    }
}

QCoro::Task<QVariant> DialogOverlay::exec(QWidget *window, QWidget *card, bool dismissible) {
    QPointer<DialogOverlay> overlay = new DialogOverlay(window, card, dismissible);
    const auto result = co_await qCoro(overlay.data(), &DialogOverlay::finished);
    if (overlay && !overlay->_closed) {
        overlay->deleteLater();
    }
    co_return result;
}

DialogOverlay *DialogOverlay::of(QWidget *card) {
    return card ? qobject_cast<DialogOverlay *>(card->parentWidget()) : nullptr;
}

void DialogOverlay::finish(QWidget *card, const QVariant &result) {
    if (DialogOverlay *overlay = of(card)) {
        overlay->close(result);
    }
}

void DialogOverlay::close(const QVariant &result) {
    if (_closed) {
        return;
    }
    _closed = true;
    hide();
    deleteLater();
    Q_EMIT finished(result);
}

bool DialogOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void DialogOverlay::mousePressEvent(QMouseEvent *event) {
    if (_dismissible && _card && !_card->geometry().contains(event->position().toPoint())) {
        close(QVariant());
        return;
    }
    QWidget::mousePressEvent(event);
}

void DialogOverlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
}

} // namespace movola

/*
 * Lays a child widget over the whole window, centres the card in it and reports one result when
 * the dialog ends. Buttons in the card, the scrim and Esc lead to close(), while a destroyed
 * window leads to the destructor; the _finished flag makes sure only one of them emits the signal.
 * exec() turns that signal into an awaitable value, and open() leaves the signal to the caller.
 */
#include "gui/shell/dialog_overlay.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <QCoro/QCoroSignal>

namespace movola {

DialogOverlay::DialogOverlay(QWidget *window, QWidget *card, bool dismissible)
    : QWidget(window), _card(card), _dismissible(dismissible) {
    setObjectName(QStringLiteral("dialogOverlay"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(card, 0, 0, Qt::AlignCenter);
    // A card that styles its own background (rounded corners) paints it; any other gets the window's.
    if (!card->testAttribute(Qt::WA_StyledBackground)) {
        card->setAutoFillBackground(true);
    }
    setGeometry(window->rect());
    // Lets the overlay follow the window's size; close() removes the filter again.
    window->installEventFilter(this);
    show();
    raise();
    // Focus goes into the card, so the keyboard reaches its buttons at once (Enter, Esc).
    card->setFocus(Qt::OtherFocusReason);
    // If nothing in the card takes focus, the card itself keeps it.
    if (QWidget *first = firstFocusable(card)) {
        first->setFocus(Qt::TabFocusReason);
    }
}

// Visibility is tested relative to the card, so the search also works while the window is still
// hidden.
QWidget *DialogOverlay::firstFocusable(QWidget *card) {
    const auto takesFocus = [card](QWidget *w) {
        return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(card);
    };
    for (QPushButton *button : card->findChildren<QPushButton *>()) {
        if (button->isDefault() && takesFocus(button)) {
            return button;
        }
    }
    // Otherwise the first in tab order; the chain is walked once around.
    for (QWidget *w = card->nextInFocusChain(); w && w != card; w = w->nextInFocusChain()) {
        if (card->isAncestorOf(w) && takesFocus(w)) {
            return w;
        }
    }
    return nullptr;
}

DialogOverlay::~DialogOverlay() {
    // A dialog that ends with its window still answers its caller.
    if (!_finished) {
        _finished = true;
        Q_EMIT finished(QVariant());
    }
}

DialogOverlay *DialogOverlay::open(QWidget *window, QWidget *card, bool dismissible) {
    return new DialogOverlay(window, card, dismissible);
}

QCoro::Task<QVariant> DialogOverlay::exec(QWidget *window, QWidget *card, bool dismissible) {
    // Lives in the coroutine frame, so it still exists when the overlay emits from its destructor.
    DialogAnswer answer;
    DialogOverlay *overlay = open(window, card, dismissible);
    QObject::connect(overlay, &DialogOverlay::finished, &answer, &DialogAnswer::answered);
    const QVariant result = co_await qCoro(&answer, &DialogAnswer::answered);
    co_return result;
}

DialogOverlay *DialogOverlay::of(QWidget *widget) {
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *overlay = qobject_cast<DialogOverlay *>(w)) {
            return overlay;
        }
    }
    return nullptr;
}

QList<DialogOverlay *> DialogOverlay::openDialogs(QWidget *window) {
    QList<DialogOverlay *> dialogs;
    if (window) {
        for (auto *overlay : window->findChildren<DialogOverlay *>(Qt::FindDirectChildrenOnly)) {
            // A closed dialog stays a child of the window until its deferred deletion runs, so it
            // is filtered out here.
            if (!overlay->_finished) {
                dialogs << overlay;
            }
        }
    }
    return dialogs;
}

// Searches upwards from the given widget, so any widget inside the card will do.
void DialogOverlay::finish(QWidget *card, const QVariant &result) {
    if (DialogOverlay *overlay = of(card)) {
        overlay->close(result);
    }
}

void DialogOverlay::close(const QVariant &result) {
    if (_finished) {
        return;
    }
    // Set before anything else, so a nested call or the destructor does not report a second
    // result. deleteLater() keeps the overlay alive while the receivers of the signal run.
    _finished = true;
    hide();
    if (parentWidget()) {
        parentWidget()->removeEventFilter(this);
    }
    deleteLater();
    Q_EMIT finished(result);
}

bool DialogOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // The event is only observed; the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void DialogOverlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138)); // the scrim: black at 54 %
}

void DialogOverlay::mousePressEvent(QMouseEvent *event) {
    // Clicks that a child of the card left unhandled arrive here too, hence the geometry test.
    if (_card && !_card->geometry().contains(event->position().toPoint()) && _dismissible) {
        close(QVariant());
        return;
    }
    event->accept(); // nothing behind the scrim receives the click
}

// Key presses the focused widget ignores travel up to the overlay. Esc stops here even when the
// dialog is not dismissible, so it does not reach the window behind.
void DialogOverlay::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        if (_dismissible) {
            close(QVariant());
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace movola

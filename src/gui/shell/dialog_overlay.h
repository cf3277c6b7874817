#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

namespace movola {

// A modal dialog inside the main window: a card centred over a scrim that covers the window's
// content. Every dialog of the program is a card widget shown through this one class.
//
//   QVariant result = co_await DialogOverlay::exec(window, card, /*dismissible=*/false);
//   ... and inside the card: DialogOverlay::finish(this, value);
//
// A dismissible dialog closes with an invalid result on a click on the scrim or on Esc; a
// dialog that is not dismissible ignores both. When the window goes away the dialog ends with an
// invalid result too.
class DialogOverlay final : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `card`.
    static QCoro::Task<QVariant> exec(QWidget *window, QWidget *card, bool dismissible);
    // Opens the dialog without waiting for it; `finished` reports its end.
    static DialogOverlay *open(QWidget *window, QWidget *card, bool dismissible);
    // Closes the dialog that holds `card` (a no-op for a card that is not in a dialog).
    static void finish(QWidget *card, const QVariant &result = {});
    // The dialog that holds `widget`, or null.
    static DialogOverlay *of(QWidget *widget);
    // Every dialog open over `window`, oldest first.
    static QList<DialogOverlay *> openDialogs(QWidget *window);
    // Where the keyboard goes when `card` opens: its default button, else the first child that takes
    // focus from the keyboard in tab order; null when nothing in it does.
    static QWidget *firstFocusable(QWidget *card);

    ~DialogOverlay() override;

    QWidget *card() const { return _card; }
    bool dismissible() const { return _dismissible; }
    void close(const QVariant &result);

Q_SIGNALS:
    void finished(const QVariant &result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    DialogOverlay(QWidget *window, QWidget *card, bool dismissible);

    QPointer<QWidget> _card;
    bool _dismissible;
    bool _finished = false;
};

// The answer of one dialog, owned by the waiting caller: unlike the overlay it cannot go away with
// the window before the caller has resumed.
class DialogAnswer final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void answered(const QVariant &result);
};

} // namespace movola

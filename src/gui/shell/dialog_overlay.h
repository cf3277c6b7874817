#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace movola {

// A dialog inside the main window: the card centred over a scrim that covers the window. A
// dismissible dialog closes on a click outside its card, with an invalid result.
class DialogOverlay : public QWidget {
    Q_OBJECT
public:
    // Shows `card` over `window` and completes with the result given to finish(), or an invalid
    // one when dismissed or when the window goes away first. The overlay takes the card.
    static QCoro::Task<QVariant> exec(QWidget *window, QWidget *card, bool dismissible);
    // Closes the dialog that holds `card` with `result`. Nothing happens when it is closed already.
    static void finish(QWidget *card, const QVariant &result = {});
    // The overlay that holds `card`, or null.
    static DialogOverlay *of(QWidget *card);

    ~DialogOverlay() override;

Q_SIGNALS:
    void finished(const QVariant &result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    DialogOverlay(QWidget *window, QWidget *card, bool dismissible);
    void close(const QVariant &result);

    QPointer<QWidget> _card;
    bool _dismissible = false;
    bool _closed = false;
};

} // namespace movola

/*
 * Turns close and minimise actions into signals while prevent-close is on, and otherwise behaves
 * like an ordinary window. destroyWindow() is the way past that: it marks the window as ending
 * before it closes it.
 */
#include "gui/shell/main_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace movola {

MainWindow::MainWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromUtf8(kTitle));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _pageHost = new QWidget(this);
    _pageHost->setObjectName(QStringLiteral("pageHost"));
    layout->addWidget(_pageHost);
}

void MainWindow::applyWindowOptions() {
    setWindowTitle(QString::fromUtf8(kTitle));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    resize(kWidth, kHeight);
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        const QRect area = screen->availableGeometry();
        // For an available area of 1920 x 1040 at the origin the centre is (959, 519), so the
        // window moves to (469, 159).
        move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }
}

void MainWindow::destroyWindow() {
    // close() delivers the close event at once, so the flag has to be set before it.
    _destroying = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    if (_preventClose && !_destroying) {
        event->ignore();
        Q_EMIT closeRequested();
        return;
    }
    QWidget::closeEvent(event);
}

void MainWindow::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && _preventClose) {
        // The window goes to the tray instead of the taskbar: undo the minimised state, then report.
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            Q_EMIT minimizeRequested();
        });
    }
}

} // namespace movola

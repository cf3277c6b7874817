#pragma once

#include <QWidget>

namespace movola {

// The program's main window. It holds the routed page (`pageHost()`) and the dialogs over it. With
// prevent-close on, its close button and its minimise button do not act on the window: they are
// reported (`closeRequested`, `minimizeRequested`) and the tray controller decides.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr auto kTitle = "Brisavel";
    static constexpr int kWidth = 980;
    static constexpr int kHeight = 720;

    explicit MainWindow(QWidget *parent = nullptr);

    QWidget *pageHost() const { return _pageHost; }

    void setPreventClose(bool prevent) { _preventClose = prevent; }
    bool preventClose() const { return _preventClose; }

    // The window options of the program: title, size, centred on the screen that holds the mouse
    // pointer (the primary screen when none does), normal state, not on top, in the taskbar.
    void applyWindowOptions();
    // Closes for good, whatever prevent-close says (the program is ending).
    void destroyWindow();

Q_SIGNALS:
    void closeRequested();
    void minimizeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *_pageHost;
    bool _preventClose = false;
    bool _destroying = false;
};

} // namespace movola

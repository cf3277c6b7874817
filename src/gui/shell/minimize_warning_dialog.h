#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QCheckBox;

namespace movola {

struct MinimizeWarningResult {
    bool minimize = false;
    bool dontShowAgain = false;
};

// The warning shown before the program goes to the tray: in its minimise variant when the main
// window is minimised or closed, in its close variant when the user closes the break window. A
// card at most 400 wide that opens in 300 ms, growing from 0.8 to full size on an elastic curve
// while it fades in.
class MinimizeWarningDialog final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 400;
    static constexpr int kOpenMs = 300;
    static constexpr qreal kStartScale = 0.8;

    explicit MinimizeWarningDialog(bool forWebViewClose, QWidget *parent = nullptr);

    bool forWebViewClose() const { return _forWebViewClose; }

    // Shows the dialog over `window`, not dismissible by a click outside. None when the dialog
    // ended without an answer (its window went away).
    static QCoro::Task<std::optional<MinimizeWarningResult>> ask(QWidget *window, bool forWebViewClose);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void answer(bool minimize);

    bool _forWebViewClose;
    bool _animated = false;
    QCheckBox *_dontShowAgain = nullptr;
};

} // namespace movola

#pragma once

#include <QWidget>

namespace movola {

// What the main window shows a logged-in user: a vertical gradient from #6B46C1 to #3B82F6 over
// the whole window with a centred card: "Brisavel" in bold and a line saying that the program
// runs in the background.
class DesktopShellPlaceholder final : public QWidget {
    Q_OBJECT

public:
    static constexpr QRgb kTop = 0xFF6B46C1;
    static constexpr QRgb kBottom = 0xFF3B82F6;

    explicit DesktopShellPlaceholder(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace movola

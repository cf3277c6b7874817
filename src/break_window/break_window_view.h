#pragma once

#include <QWebEngineView>

namespace movola {

// The break window itself. Tells when it closes, whoever closed it.
class BreakWindowView : public QWebEngineView {
    Q_OBJECT
public:
    using QWebEngineView::QWebEngineView;

Q_SIGNALS:
    void windowClosed();

protected:
    void closeEvent(QCloseEvent *event) override;
};

} // namespace movola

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
    // The native window was created again (the web view does that when it changes its surface).
    void nativeHandleChanged(quint64 handle);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
};

} // namespace movola

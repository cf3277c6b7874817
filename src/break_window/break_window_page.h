#pragma once

#include <QWebEnginePage>

namespace movola {

// The break page: reports each navigation of its main frame and sends windows that the page
// opens to the user's browser.
class BreakWindowPage : public QWebEnginePage {
    Q_OBJECT
public:
    BreakWindowPage(QWebEngineProfile *profile, QObject *parent);

Q_SIGNALS:
    void mainFrameNavigationRequested(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
};

} // namespace movola

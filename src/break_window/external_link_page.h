#pragma once

#include <QWebEnginePage>

namespace movola {

// Stands in for a window that the page asks to open: its first navigation goes to the user's
// browser instead (web addresses only), then the page removes itself.
class ExternalLinkPage : public QWebEnginePage {
    Q_OBJECT
public:
    ExternalLinkPage(QWebEngineProfile *profile, QObject *parent);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
};

} // namespace movola

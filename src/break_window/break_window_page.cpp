/*
 * Announces main-frame navigations by a signal, then leaves the decision to the base class.
 */
#include "break_window_page.h"

#include "external_link_page.h"

namespace movola {

BreakWindowPage::BreakWindowPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}

bool BreakWindowPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) {
    if (isMainFrame) {
        Q_EMIT mainFrameNavigationRequested(url);
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

// The new page is a child of this one and deletes itself after its first main-frame navigation.
QWebEnginePage *BreakWindowPage::createWindow(WebWindowType) {
    return new ExternalLinkPage(profile(), this);
}

} // namespace movola

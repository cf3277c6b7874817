/*
 * Refuses every navigation, handing web and mail addresses of the main frame to the desktop
 * instead.
 */
#include "external_link_page.h"

#include <QDesktopServices>

namespace movola {

ExternalLinkPage::ExternalLinkPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}

bool ExternalLinkPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) {
    // A subframe's request does not use the page up.
    if (!isMainFrame) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        QDesktopServices::openUrl(url);
    }
    // Deferred, because the engine is still inside a call to this object.
    deleteLater();
    return false;
}

} // namespace movola

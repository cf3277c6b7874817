#pragma once

#include <QObject>

namespace movola {

// The host's object on the web channel. Only the isolated world of the host talks to it; the
// page reaches it through window.chrome.webview.postMessage.
class PageMessageBridge : public QObject {
    Q_OBJECT
public:
    // Texts longer than this are dropped.
    static constexpr qsizetype kMaxMessageLength = 1024 * 1024;

    using QObject::QObject;

    Q_INVOKABLE void postMessage(const QString &text, const QString &origin);

Q_SIGNALS:
    void messagePosted(const QString &text, const QString &origin);
};

} // namespace movola

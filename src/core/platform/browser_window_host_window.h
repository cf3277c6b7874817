#pragma once

#include "core/platform/browser_window.h"

#include <QPointer>

#include <chrono>

namespace movola {

class BrowserWindowHostConnection;

// A break window shown by a movola-break-window process, driven over its connection. The window
// counts as closed as soon as the host reported it closed (or the connection dropped: then with
// an error); the host process may still be ending then, which
// BrowserWindowHostPlatform::waitForWindowProcessesToEnd() covers.
class BrowserWindowHostWindow final : public BrowserWindow {
    Q_OBJECT
public:
    BrowserWindowHostWindow(BrowserWindowHostConnection *connection, const QString &id, const QString &title,
                            quint64 nativeHandle, std::chrono::milliseconds requestTimeout, QObject *parent = nullptr);
    ~BrowserWindowHostWindow() override;

    QString id() const override { return _id; }
    QString title() const override { return _title; }
    quint64 nativeHandle() const override { return _nativeHandle; }

    void launch(const QString &url) override;
    QCoro::Task<nlohmann::ordered_json> evaluateScript(const QString &script) override;
    void close() override;
    void reload() override;
    QCoro::Task<bool> isMinimized() override;
    QCoro::Task<> restore() override;
    QCoro::Task<> bringToFront() override;

private:
    void ensureOpen() const;
    void onEvent(const nlohmann::ordered_json &event);

    QPointer<BrowserWindowHostConnection> _connection;
    QString _id;
    QString _title;
    quint64 _nativeHandle;
    std::chrono::milliseconds _requestTimeout;
};

} // namespace movola

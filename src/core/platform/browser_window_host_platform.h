#pragma once

#include "core/platform/browser_window_platform.h"
#include "core/platform/clock.h"

#include <QList>
#include <QPointer>

#include <chrono>
#include <memory>

class QLocalServer;
class QProcess;

namespace movola {

class BrowserWindowHostConnection;
class BrowserWindowHostWindow;

// Shows each break window in its own movola-break-window process, so that this program never
// loads the web engine and gets every byte of it back when the window closes.
//
// isAvailable() starts a host (when none is waiting) and waits a short grace period for it to
// connect back; a host still starting after that is reported as "channel not ready", a host that
// cannot start (missing executable, web engine libraries missing) as not available. createWindow()
// asks the connected host to open its window; without one it is "channel not ready" too.
// prepareWindow() starts that host ahead of time and has it build its page hidden, so that the
// window it opens later skips the web engine's cold start.
//
// Hosts connect to a local server whose name is per user and random per instance, readable only
// by the user, and must first present the random token they were started with.
class BrowserWindowHostPlatform final : public BrowserWindowPlatform {
    Q_OBJECT
public:
    struct Options {
        // How long isAvailable() waits for a starting host before "channel not ready".
        std::chrono::milliseconds connectGrace{1000};
        // Longest wait for the answer to one request (script evaluation, window creation...).
        std::chrono::milliseconds requestTimeout{15000};
        // A connection that does not present its token within this time is dropped.
        std::chrono::milliseconds helloTimeout{5000};
        // How long a host whose connection is gone (its window closed, or released unused) may
        // take to end by itself before it is asked to end, and as long again before it is killed.
        std::chrono::milliseconds endGrace{5000};
    };

    // `hostExecutable` empty: movola-break-window next to the running executable.
    explicit BrowserWindowHostPlatform(Clock &clock, const QString &hostExecutable = QString(),
                                       QObject *parent = nullptr);
    BrowserWindowHostPlatform(Clock &clock, const QString &hostExecutable, Options options, QObject *parent = nullptr);
    ~BrowserWindowHostPlatform() override;

    static QString defaultHostExecutable();
    QString hostExecutable() const { return _hostExecutable; }

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<std::shared_ptr<BrowserWindow>> createWindow(const BrowserWindowSettings &settings) override;
    // Starts a host and has it bring its web engine up for `settings`; createWindow() then takes it.
    void prepareWindow(const BrowserWindowSettings &settings) override;
    // Ends a prepared host that no window took; it counts among the processes that may still write
    // to the profile until it has ended.
    void releasePreparedWindow() override;
    QList<std::shared_ptr<BrowserWindow>> openWindows() const override;
    QString genericWindowTitle() const override { return QStringLiteral("movola-break-window"); }
    // Waits for the host processes that were given a window.
    QCoro::Task<bool> waitForWindowProcessesToEnd(std::chrono::milliseconds timeout) override;

    // Process ids of the host processes that are running now (started and not yet ended).
    QList<qint64> runningHostProcessIds() const;

private:
    struct Launch;

    bool ensureServer();
    std::shared_ptr<Launch> currentLaunch();
    void onNewConnection();
    void attachConnection(BrowserWindowHostConnection *connection, const QByteArray &token, qint64 pid);
    void sendPrepare(const std::shared_ptr<Launch> &launch);
    // A host that outlives its connection by the end grace is ended: the web engine's own
    // shut-down can stall on a loaded machine, and a stalled host keeps its whole engine.
    void endAfterGrace(const QPointer<QProcess> &process);

    Clock &_clock;
    QString _hostExecutable;
    Options _options;
    QLocalServer *_server = nullptr;
    std::shared_ptr<Launch> _launch;
    QList<std::weak_ptr<BrowserWindowHostWindow>> _windows;
    // The processes of hosts that were given a window: each may write its profile until it ends.
    QList<QPointer<QProcess>> _windowProcesses;
    int _nextWindowNumber = 1;
};

} // namespace movola

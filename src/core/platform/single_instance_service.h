#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

class QLocalServer;
class QLockFile;

namespace movola {

class AppPaths;
class Clock;

// One running program per user. The first process takes an exclusive, non-blocking lock on
// `Movola/movola.instance.lock` in the per-user data folder (the operating system drops it when
// the process dies, however it dies) and listens on a per-user local socket. A second process
// finds the lock taken and asks the first one over that socket to show its main window; the
// first one answers with `activationRequested()`. The installer of an update asks the same way
// for the program to quit (`quitRequested()`) before it replaces the program's files.
class SingleInstanceService : public QObject {
    Q_OBJECT
public:
    static constexpr auto kLockFileName = "movola.instance.lock";

    SingleInstanceService(Clock &clock, const AppPaths &paths, QObject *parent = nullptr);
    ~SingleInstanceService() override;

    // True when this process may run: it holds the lock (a second call finds it held), or taking
    // the lock failed for an unexpected reason (a warning is printed; the program goes on
    // without exclusivity). False when another instance holds it.
    QCoro::Task<bool> acquire();

    // Asks the running instance to show and focus its main window. Retries briefly, because the
    // first instance may hold the lock before it listens. True when the first instance answered.
    QCoro::Task<bool> requestActivation();

    // Asks the running instance to quit, retrying like requestActivation(). True when it answered.
    QCoro::Task<bool> requestQuit();
    // Completes with true once no process holds the lock (this one takes and drops it to find
    // out), false when it is still held after `timeout`.
    QCoro::Task<bool> waitUntilReleased(std::chrono::milliseconds timeout);

    bool holdsLock() const { return _lock != nullptr; }
    QString lockFilePath() const;
    // The local socket's name (a path on Unix, a pipe name on Windows).
    QString activationServerName() const;

Q_SIGNALS:
    // A second instance asked this one to show its main window.
    void activationRequested();
    // The installer of an update asked this one to quit.
    void quitRequested();

private:
    bool lockOrWarn();
    bool takeLock(QLockFile &lock);
    void startActivationServer();
    void handleConnection();
    QCoro::Task<bool> sendRequest(QByteArray request);

    Clock &_clock;
    const AppPaths &_paths;
    std::unique_ptr<QLockFile> _lock;
    QLocalServer *_server = nullptr;
};

} // namespace movola

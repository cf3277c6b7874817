/*
 * Runs browser windows in separate host processes, one host for each window. currentLaunch()
 * listens on a local socket and starts a host with a token; the host connects back, sends a
 * "hello" event with that token, and attachConnection() binds it to _launch. isAvailable() waits
 * for this, and createWindow() then takes the host out of _launch, so the next window needs a new
 * launch. prepareWindow() starts the same sequence early, and releasePreparedWindow() gives it up.
 * Processes that belong to windows are pushed to end by endAfterGrace() once their connection is
 * gone.
 */
#include "core/platform/browser_window_host_platform.h"

#include "core/platform/browser_window_host_connection.h"
#include "core/platform/browser_window_host_window.h"
#include "core/platform/browser_window_protocol.h"
#include "core/platform/one_shot_signal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>

#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#else
#include <QRegularExpression>
#endif

namespace movola {

namespace {

// Two hex digits come out for each byte: 8 bytes give 16 characters, 32 bytes give 64.
QByteArray randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i) {
        raw[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return raw.toHex();
}

// Names the user inside the server name. Where the user name is used, characters outside the set
// are removed, so "dev user" becomes "devuser", and a name with nothing left becomes "user".
QString userTag() {
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    QString name = qEnvironmentVariable("USERNAME");
    name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")));
    return name.isEmpty() ? QStringLiteral("user") : name;
#endif
}

// Set on a host process once its end is under way.
constexpr char kEnding[] = "movolaEnding";

// Looks at every byte before answering, so the time taken does not tell where the first difference
// is. Empty tokens do not match, not even each other.
bool sameToken(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size() || a.isEmpty()) {
        return false;
    }
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    }
    return diff == 0;
}

nlohmann::ordered_json settingsToJson(const BrowserWindowSettings &s) {
    return {{"width", s.width},
            {"height", s.height},
            {"x", s.x},
            {"y", s.y},
            {"title", s.title.toStdString()},
            {"titleBarHeight", s.titleBarHeight},
            {"titleBarTopPadding", s.titleBarTopPadding},
            {"userDataFolder", s.userDataFolder.toStdString()},
            {"useWindowPositionAndSize", s.useWindowPositionAndSize},
            {"openMaximized", s.openMaximized}};
}

} // namespace

// One host process from its start until a window takes it over or it is given up. It is shared, so
// a coroutine waiting on it can still read the outcome after _launch has moved on.
struct BrowserWindowHostPlatform::Launch {
    QPointer<QProcess> process;
    QByteArray token;
    QPointer<BrowserWindowHostConnection> connection;
    qint64 pid = 0;
    // Set by prepareWindow(): the host builds its page for these settings as soon as it connects.
    std::optional<nlohmann::ordered_json> preparedFor;
    bool failed = false;
    QString failure;
    // Completes on success and on failure alike, so a waiter has to look at `failed` and
    // `connection` afterwards.
    std::shared_ptr<OneShotSignal> settled = OneShotSignal::create();

    // Ignored while a connection is attached, since a host that connected and ended later did not
    // fail to start. After a first failure the first reason is kept.
    void fail(const QString &why) {
        if (connection || failed) {
            return;
        }
        failed = true;
        failure = why;
        settled->complete();
    }
};

BrowserWindowHostPlatform::BrowserWindowHostPlatform(Clock &clock, const QString &hostExecutable, QObject *parent)
    : BrowserWindowHostPlatform(clock, hostExecutable, Options(), parent) {}

BrowserWindowHostPlatform::BrowserWindowHostPlatform(Clock &clock, const QString &hostExecutable, Options options,
                                                     QObject *parent)
    : BrowserWindowPlatform(parent), _clock(clock),
      _hostExecutable(hostExecutable.isEmpty() ? defaultHostExecutable() : hostExecutable), _options(options) {}

BrowserWindowHostPlatform::~BrowserWindowHostPlatform() {
    // Hosts end by themselves once their connection is gone; their process objects are left to
    // clean up after them instead of being killed here.
    for (QObject *child : children()) {
        if (auto *process = qobject_cast<QProcess *>(child)) {
            process->setParent(nullptr);
            connect(process, &QProcess::finished, process, &QObject::deleteLater);
        }
    }
}

// The host is expected beside the running program; the search path is not used.
QString BrowserWindowHostPlatform::defaultHostExecutable() {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("movola-break-window.exe");
#else
    const QString name = QStringLiteral("movola-break-window");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// The server object is created once and reused, and each attempt to listen takes a fresh name,
// such as movola-bw-1000- followed by 16 hex digits. On false _server still exists, so the caller
// can read its error text.
bool BrowserWindowHostPlatform::ensureServer() {
    if (_server && _server->isListening()) {
        return true;
    }
    if (!_server) {
        _server = new QLocalServer(this);
        // Limits access to the socket to the same user. The option takes effect in listen(), so it
        // has to be set before that.
        _server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(_server, &QLocalServer::newConnection, this, &BrowserWindowHostPlatform::onNewConnection);
    }
    const QString name =
        QStringLiteral("movola-bw-") + userTag() + QLatin1Char('-') + QString::fromLatin1(randomHex(8));
    return _server->listen(name);
}

// Returns the launch in progress, or starts one when there is none or the last one failed.
// Repeated calls therefore share one host instead of starting several. Throws when the server
// cannot listen.
std::shared_ptr<BrowserWindowHostPlatform::Launch> BrowserWindowHostPlatform::currentLaunch() {
    if (_launch && !_launch->failed) {
        return _launch;
    }
    if (!ensureServer()) {
        throw BrowserWindowError::failure(QStringLiteral("cannot listen for the break window host: ") +
                                          _server->errorString());
    }
    auto launch = std::make_shared<Launch>();
    // A new token for each launch: a host left over from an earlier launch cannot attach to this
    // one.
    launch->token = randomHex(32);
    auto *process = new QProcess(this);
    launch->process = process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(BrowserWindowProtocol::kTokenVariable), QString::fromLatin1(launch->token));
    process->setProcessEnvironment(environment);
    // The host's output goes straight to this program's own output, so no pipe has to be read
    // here.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setProgram(_hostExecutable);
    process->setArguments({QString::fromLatin1(BrowserWindowProtocol::kServerOption), _server->fullServerName()});
    // The process object can outlive the launch, for example while its window is open, and its
    // slots must not keep the launch alive.
    std::weak_ptr<Launch> weak = launch;
    connect(process, &QProcess::errorOccurred, this, [weak, process](QProcess::ProcessError error) {
        // QProcess emits no finished signal for a program that did not start, so its object is
        // released here.
        if (error == QProcess::FailedToStart) {
            if (auto l = weak.lock()) {
                l->fail(QStringLiteral("the break window host could not start: ") + process->errorString());
            }
            process->deleteLater();
        }
    });
    connect(process, &QProcess::finished, this, [weak, process](int exitCode, QProcess::ExitStatus) {
        if (auto l = weak.lock()) {
            // This slot runs at every exit of the host, also long after it got its window; by then
            // the launch is usually gone and there is nothing to fail.
            l->fail(QStringLiteral("the break window host ended with code %1 before connecting").arg(exitCode));
        }
        process->deleteLater();
    });
    _launch = launch;
    // start() may report a failure at once, so the launch can be returned already failed.
    process->start();
    return launch;
}

// Answers false when the host cannot be run or its launch failed, and throws the retryable
// "channel not ready" error when it has not connected within connectGrace. The launch is kept in
// that case, so a retry goes on waiting for the same host. Once connected, the host itself is
// asked.
QCoro::Task<bool> BrowserWindowHostPlatform::isAvailable() {
    const QFileInfo executable(_hostExecutable);
    if (!executable.isFile() || !executable.isExecutable()) {
        co_return false;
    }
    auto launch = currentLaunch();
    if (!launch->connection && !launch->failed) {
        co_await OneShotSignal::waitFor(launch->settled, _clock, _options.connectGrace);
    }
    if (launch->failed) {
        // Another call may have replaced the launch during the wait, and a newer one must not be
        // dropped.
        if (_launch == launch) {
            _launch.reset();
        }
        co_return false;
    }
    if (!launch->connection || !launch->connection->isConnected()) {
        throw BrowserWindowError::channelNotReady(QString::fromLatin1("the break window host is still starting"));
    }
    QPointer<BrowserWindowHostConnection> connection = launch->connection;
    auto reply = connection->request(QString::fromLatin1("availability"), nlohmann::ordered_json::object(),
                                     _options.requestTimeout);
    const nlohmann::ordered_json result = co_await reply;
    // Anything but a JSON true counts as not available.
    co_return result.is_boolean() && result.get<bool>();
}

QCoro::Task<std::shared_ptr<BrowserWindow>>
BrowserWindowHostPlatform::createWindow(const BrowserWindowSettings &settings) {
    auto launch = _launch;
    if (!launch || launch->failed || !launch->connection || !launch->connection->isConnected()) {
        // With no usable launch a new one is started, yet this call still throws: the caller
        // retries and finds the host connected. A launch that is still connecting is left alone.
        if (!launch || launch->failed) {
            _launch.reset();
            currentLaunch();
        }
        throw BrowserWindowError::channelNotReady(QString::fromLatin1("no break window host connected"));
    }
    // From here on this host belongs to the new window; the next window gets a host of its own.
    _launch.reset();
    QPointer<BrowserWindowHostConnection> connection = launch->connection;
    const QString id = QString::number(_nextWindowNumber++);
    nlohmann::ordered_json result;
    // Events sent before the window object exists would have no receiver, so they are kept back
    // from before the request.
    connection->holdEvents();
    try {
        auto reply =
            connection->request(QString::fromLatin1("create"), settingsToJson(settings), _options.requestTimeout);
        result = co_await reply;
    } catch (...) {
        // The failure may be that the connection was deleted, so the guarded pointer is checked
        // before it is used.
        if (connection) {
            connection->deleteLater();
        }
        throw;
    }
    // The coroutine is resumed from the event loop some time after the reply came, and the host
    // may have gone in between.
    if (!connection || !connection->isConnected()) {
        throw BrowserWindowError::failure(QString::fromLatin1("the break window host ended while creating its window"));
    }
    quint64 handle = 0;
    if (result.is_object()) {
        const auto it = result.find("nativeHandle");
        // A missing, negative or non-numeric handle leaves 0 and does not stop the window from
        // being created.
        if (it != result.end() && it->is_number_unsigned()) {
            handle = it->get<quint64>();
        }
    }
    if (launch->process) {
        _windowProcesses.append(launch->process);
        const QPointer<QProcess> process = launch->process;
        // Both signals are needed: a connection that is deleted cuts off its socket first and
        // emits no `disconnected`. When both come, endAfterGrace() ignores the second.
        connect(connection.data(), &BrowserWindowHostConnection::disconnected, this,
                [this, process] { endAfterGrace(process); });
        connect(connection.data(), &QObject::destroyed, this, [this, process] { endAfterGrace(process); });
    }
    auto *window = new BrowserWindowHostWindow(connection, id, settings.title, handle, _options.requestTimeout);
    // Deleted from the event loop: the last handle may go inside one of the window's own signals.
    std::shared_ptr<BrowserWindowHostWindow> shared(window, [](BrowserWindowHostWindow *w) { w->deleteLater(); });
    // Kept as a weak reference, so this list does not hold a window open after its users have let
    // go of it.
    _windows.append(shared);
    co_return shared;
}

// Only an optimisation: when the host cannot be run or the server cannot listen it returns
// quietly, and createWindow() still works without it.
void BrowserWindowHostPlatform::prepareWindow(const BrowserWindowSettings &settings) {
    const QFileInfo executable(_hostExecutable);
    if (!executable.isFile() || !executable.isExecutable()) {
        return;
    }
    std::shared_ptr<Launch> launch;
    try {
        launch = currentLaunch();
    } catch (const BrowserWindowError &) {
        // Started again, cold, when the window is asked for.
        return;
    }
    // The first settings win; a later call for the same launch is ignored even when its settings
    // differ.
    if (launch->preparedFor) {
        return;
    }
    launch->preparedFor = settingsToJson(settings);
    // Without a connection yet, attachConnection() sends the settings as soon as the host has been
    // accepted.
    if (launch->connection) {
        sendPrepare(launch);
    }
}

// Called when the settings are stored and when the connection is attached; whichever comes second
// finds both present and sends.
void BrowserWindowHostPlatform::sendPrepare(const std::shared_ptr<Launch> &launch) {
    if (!launch->connection || !launch->connection->isConnected() || !launch->preparedFor) {
        return;
    }
    try {
        launch->connection->post(QStringLiteral("prepare"), *launch->preparedFor);
    } catch (const BrowserWindowError &) {
        // The connection went away: the next window starts a host of its own.
    }
}

// Gives up a prepared host that no window has taken. A launch started by isAvailable() alone has
// no settings and is left running.
void BrowserWindowHostPlatform::releasePreparedWindow() {
    const auto launch = _launch;
    if (!launch || !launch->preparedFor) {
        return;
    }
    // Cleared before the host is told to go, so a window asked for from now on starts a new launch
    // instead of getting this one.
    _launch.reset();
    if (launch->process && launch->process->state() != QProcess::NotRunning) {
        // Counted with the window processes, so waitForWindowProcessesToEnd() waits for it as
        // well.
        _windowProcesses.append(launch->process);
        endAfterGrace(launch->process);
    }
    if (launch->connection) {
        // A host without its connection ends by itself.
        launch->connection->disconnectFromHost();
        launch->connection->deleteLater();
    } else if (launch->process) {
        // Not connected yet, so there is no connection whose loss would end it; the process is
        // asked directly.
        launch->process->terminate();
    }
}

// Asks a process to end if it has not done so by itself after endGrace, and kills it after twice
// that time. Both timers count from this call: with a grace of 2 s, terminate comes at 2 s and
// kill at 4 s.
void BrowserWindowHostPlatform::endAfterGrace(const QPointer<QProcess> &process) {
    // The property marks a process whose timers are already set, so repeated calls do not add
    // more.
    if (!process || process->state() == QProcess::NotRunning || process->property(kEnding).toBool()) {
        return;
    }
    process->setProperty(kEnding, true);
    // Timers bound to the process: nothing is left to do once it has ended and gone.
    _clock.singleShot(_options.endGrace, process, [process] {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
        }
    });
    _clock.singleShot(2 * _options.endGrace, process, [process] {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
        }
    });
}

// Locking gives the caller shared ownership, so the listed windows stay alive as long as the list.
// Windows already closed but still referenced elsewhere are left out.
QList<std::shared_ptr<BrowserWindow>> BrowserWindowHostPlatform::openWindows() const {
    QList<std::shared_ptr<BrowserWindow>> result;
    for (const auto &weak : _windows) {
        if (auto window = weak.lock(); window && !window->isClosed()) {
            result.append(window);
        }
    }
    return result;
}

QCoro::Task<bool> BrowserWindowHostPlatform::waitForWindowProcessesToEnd(std::chrono::milliseconds timeout) {
    const auto running = [this] {
        // Each check also removes the ended processes from the list, so it shrinks in place.
        _windowProcesses.removeIf(
            [](const QPointer<QProcess> &process) { return !process || process->state() == QProcess::NotRunning; });
        return !_windowProcesses.isEmpty();
    };
    if (!running()) {
        co_return true;
    }
    auto ended = OneShotSignal::create();
    // The connections go with this object when the wait is over.
    QObject watch;
    for (const QPointer<QProcess> &process : std::as_const(_windowProcesses)) {
        // Each ending checks the whole list again and only the last one completes the wait: with
        // three hosts, the first two still find others running.
        connect(process.data(), &QProcess::finished, &watch, [running, ended] {
            if (!running()) {
                ended->complete();
            }
        });
        // A process object can be deleted without a finished signal reaching this wait. Its
        // guarded pointer is then null and counts as ended.
        connect(process.data(), &QObject::destroyed, &watch, [running, ended] {
            if (!running()) {
                ended->complete();
            }
        });
    }
    auto waiting = OneShotSignal::waitFor(ended, _clock, timeout);
    co_return co_await waiting;
}

// Covers hosts still starting or waiting for a window too, unlike _windowProcesses. A process that
// has no id yet is left out.
QList<qint64> BrowserWindowHostPlatform::runningHostProcessIds() const {
    QList<qint64> pids;
    for (QObject *child : children()) {
        if (auto *process = qobject_cast<QProcess *>(child);
            process && process->state() != QProcess::NotRunning && process->processId() > 0) {
            pids.append(process->processId());
        }
    }
    return pids;
}

void BrowserWindowHostPlatform::onNewConnection() {
    // One signal may stand for several waiting sockets, so the queue is emptied.
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        auto *connection = new BrowserWindowHostConnection(socket, _clock, this);
        // Held through a pointer because the slot has to disconnect itself, and its connection is
        // known only after connect() returns.
        auto hello = std::make_shared<QMetaObject::Connection>();
        auto authenticated = std::make_shared<bool>(false);
        *hello =
            connect(connection, &BrowserWindowHostConnection::eventReceived, this,
                    [this, connection, hello, authenticated](const nlohmann::ordered_json &event) {
                        // Only the first event is looked at here. Anything but a "hello" with a
                        // text token drops the connection.
                        QObject::disconnect(*hello);
                        const auto name = event.find("event");
                        const auto token = event.find("token");
                        if (name == event.end() || *name != "hello" || token == event.end() || !token->is_string()) {
                            connection->deleteLater();
                            return;
                        }
                        const auto pid = event.find("pid");
                        *authenticated = true;
                        // The token is compared in attachConnection(). A missing or non-integer
                        // pid is passed as 0.
                        attachConnection(connection, QByteArray::fromStdString(token->get<std::string>()),
                                         pid != event.end() && pid->is_number_integer() ? pid->get<qint64>() : 0);
                    });
        // Drops a peer that connected but sent no well-formed hello in time.
        _clock.singleShot(_options.helloTimeout, connection, [connection, authenticated] {
            if (!*authenticated) {
                connection->deleteLater();
            }
        });
    }
}

// Accepts a connection only for the current launch, with the matching token and while no other
// connection is attached. A host whose launch was released or replaced in the meantime is
// therefore turned away.
void BrowserWindowHostPlatform::attachConnection(BrowserWindowHostConnection *connection, const QByteArray &token,
                                                 qint64 pid) {
    const auto launch = _launch;
    if (!launch || launch->failed || launch->connection || !sameToken(launch->token, token)) {
        connection->deleteLater();
        return;
    }
    launch->connection = connection;
    launch->pid = pid;
    // Sent before `settled` completes, so that "prepare" goes out ahead of the requests of those
    // waiting on it.
    sendPrepare(launch);
    std::weak_ptr<Launch> weak = launch;
    connect(connection, &BrowserWindowHostConnection::disconnected, this, [this, weak, connection] {
        // A host that goes away before it got a window is useless: start afresh next time.
        if (auto l = weak.lock(); l && _launch == l) {
            _launch.reset();
        }
        // A connection that has been given another parent is left to that owner.
        if (connection->parent() == this) {
            connection->deleteLater();
        }
    });
    // Comes last, because the waiters look at the connection as soon as they resume.
    launch->settled->complete();
}

} // namespace movola

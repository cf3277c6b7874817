/*
 * Lets one process per data folder win a lock file and gives the others a local socket to reach
 * it. acquire() works through lockOrWarn() and takeLock(); the process that gets the lock also
 * opens the server, and handleConnection() turns one-line requests into signals. The asking side,
 * sendRequest(), derives the same socket name from the data folder. Trouble with the lock file,
 * other than another owner, lets the program run without exclusivity. Sockets and pauses depend on
 * a running event loop.
 */
#include "core/platform/single_instance_service.h"

#include "core/platform/app_paths.h"
#include "core/platform/clock.h"
#include "core/platform/console.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

#include <QCoro/QCoroSignal>

namespace movola {

using namespace std::chrono_literals;

namespace {

const QByteArray kActivateRequest = QByteArrayLiteral("activate\n");
const QByteArray kQuitRequest = QByteArrayLiteral("quit\n");
const QByteArray kOkAnswer = QByteArrayLiteral("ok\n");
// A request is one short line; a peer that sends more is not one of ours.
constexpr qint64 kMaxRequestBytes = 64;
constexpr int kConnectAttempts = 20;
constexpr auto kRetryDelay = 100ms;
constexpr auto kConnectTimeout = 500ms;
constexpr auto kAnswerTimeout = 2s;
// A lock file that names no owner is left over from a crash while it was being written, unless it
// was created this recently: then its owner may still be writing it.
constexpr qint64 kUnreadableLockAgeMs = 5000;
// Room in a Unix socket address (sun_path) for the path and its terminating zero.
constexpr qsizetype kMaxSocketPathBytes = 100;

void warnUnexpected(const QString &code, const QString &message) {
    Console::line(QStringLiteral("⚠️ [SingleInstance] Error inesperado en lock (code=") + code +
                  QStringLiteral("): ") + message + QStringLiteral(". Se continuará sin bloqueo exclusivo."));
}

} // namespace

SingleInstanceService::SingleInstanceService(Clock &clock, const AppPaths &paths, QObject *parent)
    : QObject(parent), _clock(clock), _paths(paths) {}

// Defined here because the header only declares QLockFile, and the unique_ptr needs the full type
// to delete it.
SingleInstanceService::~SingleInstanceService() = default;

QString SingleInstanceService::lockFilePath() const {
    return QDir(_paths.movolaDataDir()).filePath(QLatin1String(kLockFileName));
}

QString SingleInstanceService::activationServerName() const {
    const QString dataDir = _paths.movolaDataDir();
    // Asking and answering processes must arrive at the same name, so the path is cleaned first:
    // "/a/b/" and "/a/b" give one digest. 16 hex digits keep 64 bits of the hash.
    const QByteArray digest =
        QCryptographicHash::hash(QDir::cleanPath(dataDir).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
#ifdef Q_OS_WIN
    // Pipe names are not paths; the digest keeps one name per user data folder.
    return QStringLiteral("movola-instance-") + QString::fromLatin1(digest);
#else
    const QString inDataDir = QDir(dataDir).filePath(QStringLiteral("movola.instance.socket"));
    // Counted in UTF-8 bytes, not characters, so an accented letter takes two. A path of 100 bytes
    // stays in the data folder; one of 101 moves to the temporary folder under the short digest
    // name.
    if (inDataDir.toUtf8().size() <= kMaxSocketPathBytes) {
        return inDataDir;
    }
    return QDir(_paths.tempDir())
        .filePath(QStringLiteral("movola-") + QString::fromLatin1(digest) + QStringLiteral(".socket"));
#endif
}

// Tries without waiting. On false, lock.error() tells lockOrWarn() whether someone holds the lock
// or the file could not be made. A lock file with no readable owner written 2 s ago counts as
// held; one 10 s old is removed and the lock tried once more.
bool SingleInstanceService::takeLock(QLockFile &lock) {
    if (lock.tryLock(0)) {
        return true;
    }
    if (lock.error() != QLockFile::LockFailedError) {
        return false;
    }
    qint64 pid = 0;
    QString host;
    QString app;
    if (lock.getLockInfo(&pid, &host, &app)) {
        // A named owner: Qt already checked whether it still runs.
        return false;
    }
    const QDateTime modified = QFileInfo(lock.fileName()).lastModified();
    // A modification time in the future gives a negative age, which also counts as recent.
    if (modified.isValid() && modified.msecsTo(QDateTime::currentDateTime()) < kUnreadableLockAgeMs) {
        return false;
    }
    // removeStaleLockFile() refuses while another process holds the operating-system lock.
    return lock.removeStaleLockFile() && lock.tryLock(0);
}

QCoro::Task<bool> SingleInstanceService::acquire() {
    // A second call must not build another QLockFile on the same path: it would find this
    // process's own lock and answer false.
    if (_lock) {
        co_return true;
    }
    try {
        co_return lockOrWarn();
    } catch (const std::exception &error) {
        Console::line(QStringLiteral("⚠️ [SingleInstance] Error inesperado en lock: ") +
                      QString::fromUtf8(error.what()) + QStringLiteral(". Se continuará sin bloqueo exclusivo."));
        co_return true;
    }
}

bool SingleInstanceService::lockOrWarn() {
    const QString dataDir = _paths.movolaDataDir();
    if (!QFileInfo(dataDir).isDir()) {
        warnUnexpected(QStringLiteral("null"), QStringLiteral("no se pudo crear la carpeta ") + dataDir);
        return true;
    }
    auto lock = std::make_unique<QLockFile>(lockFilePath());
    // The lock lives as long as the process: it is stale only when its owner is gone, never by age.
    lock->setStaleLockTime(0);
    if (takeLock(*lock)) {
        _lock = std::move(lock);
        // The outcome doesn't change the answer: if the server can't listen, the lock still stands
        // and only requests from other processes fail.
        startActivationServer();
        return true;
    }
    // Only a lock held elsewhere answers false. The other errors return true with _lock still
    // empty, so acquire() can succeed while holdsLock() is false.
    switch (lock->error()) {
    case QLockFile::LockFailedError:
        return false;
    case QLockFile::PermissionError:
        warnUnexpected(QString::number(int(lock->error())),
                       QStringLiteral("sin permiso para crear ") + lock->fileName());
        return true;
    default:
        warnUnexpected(QString::number(int(lock->error())), QStringLiteral("no se pudo crear ") + lock->fileName());
        return true;
    }
}

void SingleInstanceService::startActivationServer() {
    const QString name = activationServerName();
    _server = new QLocalServer(this);
    // Has to come before listen(), which creates the socket with these access rights.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // Whatever is left under this name belongs to an instance that died: this process holds the lock.
    QLocalServer::removeServer(name);
    if (!_server->listen(name)) {
        Console::line(QStringLiteral("⚠️ [SingleInstance] No se pudo abrir el canal de activación: ") +
                      _server->errorString());
        return;
    }
    connect(_server, &QLocalServer::newConnection, this, &SingleInstanceService::handleConnection);
}

void SingleInstanceService::handleConnection() {
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Handles one request per connection. An incomplete line returns and waits for the next
        // readyRead, unless more than kMaxRequestBytes have piled up without a line end. An
        // unknown line is closed without an answer.
        const auto readRequest = [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestBytes) {
                    socket->abort();
                }
                return;
            }
            const QByteArray line = socket->readLine(kMaxRequestBytes);
            if (line == kActivateRequest || line == kQuitRequest) {
                socket->write(kOkAnswer);
                // The answer goes out before the signal, because a slot on quitRequested() may
                // begin to end the program and the asker still waits for its "ok".
                socket->flush();
                if (line == kActivateRequest) {
                    Q_EMIT activationRequested();
                } else {
                    Q_EMIT quitRequested();
                }
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, readRequest);
        // Bytes that arrived before the connect above have already had their readyRead, so look
        // once by hand.
        readRequest();
    }
}

QCoro::Task<bool> SingleInstanceService::requestActivation() {
    co_return co_await sendRequest(kActivateRequest);
}

QCoro::Task<bool> SingleInstanceService::requestQuit() {
    co_return co_await sendRequest(kQuitRequest);
}

// Tries at least once, even with a timeout of 0, and may overrun by one pause: with 250 ms it
// tries at about 0, 100, 200 and 300 ms, then gives up. The deadline is on the monotonic clock, so
// setting the system time doesn't move it. A lock file that can't be created for another reason
// also ends as false.
QCoro::Task<bool> SingleInstanceService::waitUntilReleased(std::chrono::milliseconds timeout) {
    const qint64 deadline = _clock.monotonicMs() + timeout.count();
    QLockFile probe(lockFilePath());
    probe.setStaleLockTime(0);
    while (true) {
        if (takeLock(probe)) {
            probe.unlock();
            co_return true;
        }
        if (_clock.monotonicMs() >= deadline) {
            co_return false;
        }
        co_await _clock.sleepFor(kRetryDelay);
    }
}

// Repeats only the connecting: up to 20 attempts with 19 pauses of 100 ms, 1.9 s in all, plus at
// most 500 ms of waiting in each attempt. Once connected, the outcome is final and the request is
// not sent a second time.
QCoro::Task<bool> SingleInstanceService::sendRequest(QByteArray request) {
    const QString name = activationServerName();
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (attempt > 0) {
            co_await _clock.sleepFor(kRetryDelay);
        }
        QLocalSocket socket;
        socket.connectToServer(name);
        // A local connection may be made or refused within connectToServer(); waiting for a state
        // change that has already happened would waste the whole timeout.
        if (socket.state() == QLocalSocket::ConnectingState) {
            co_await qCoro(&socket, &QLocalSocket::stateChanged, kConnectTimeout);
        }
        if (socket.state() != QLocalSocket::ConnectedState) {
            continue;
        }
        socket.write(request);
        // The buffer is checked before each wait, since the answer may come in pieces. Every wait
        // has its own kAnswerTimeout, and a peer that disconnects ends the loop.
        while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState) {
            if (!(co_await qCoro(&socket, &QIODevice::readyRead, kAnswerTimeout)).has_value()) {
                break;
            }
        }
        // The server disconnects right after answering, so the buffered line counts, not the state
        // of the connection.
        co_return socket.canReadLine() && socket.readLine(kMaxRequestBytes) == kOkAnswer;
    }
    co_return false;
}

} // namespace movola

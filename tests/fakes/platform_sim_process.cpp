/*
 * Launches the simulator as a child process, learns its address and settings from its standard
 * output, and then talks to it over HTTP with blocking calls. start() must succeed before any
 * request, because every URL is resolved against the address it read. The control helpers build on
 * control(), which goes through send() like get() and post() do, and turns anything but status 200
 * into an error text. Stopping ends the process but keeps the address and lines read, until the
 * next start() clears them.
 */
#include "platform_sim_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

namespace movola::test {

PlatformSimProcess::PlatformSimProcess(QStringList arguments) : _arguments(std::move(arguments)) {
    // Only the exact list entry counts as the caller's own choice; otherwise the option and its
    // value are appended as two arguments.
    if (!_arguments.contains(QStringLiteral("--page-motion")))
        _arguments << QStringLiteral("--page-motion") << QStringLiteral("reduced");
}

PlatformSimProcess::~PlatformSimProcess() {
    stop();
}

// Returns an empty string when the variable is unset, which start() reports as not found.
QString PlatformSimProcess::executablePath() {
    const QString binaryDir = qEnvironmentVariable("MOVOLA_BINARY_DIR");
    if (binaryDir.isEmpty())
        return {};
    return QDir(binaryDir).filePath(QStringLiteral("tools/platform-sim/movola-platform-sim"));
}

bool PlatformSimProcess::start(int timeoutMs) {
    // Makes a second start() possible on the same object. The old address has to be cleared as
    // well, since the reading loop takes a line as the address only while `_baseUrl` is empty.
    stop();
    _baseUrl.clear();
    _envLines.clear();
    _error.clear();

    const QString program = executablePath();
    if (program.isEmpty() || !QFile::exists(program)) {
        _error = QStringLiteral("movola-platform-sim not found (MOVOLA_BINARY_DIR=%1)")
                     .arg(qEnvironmentVariable("MOVOLA_BINARY_DIR"));
        return false;
    }
    // Error output goes straight to the test's own stderr, so the lines parsed below come from
    // standard output alone.
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 asks for any free port, so the real one is known only from the first printed line.
    _process.start(program, QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--print-env")} +
                                _arguments);
    if (!_process.waitForStarted(timeoutMs)) {
        _error = QStringLiteral("movola-platform-sim did not start: ") + _process.errorString();
        return false;
    }

    // The first line is the base address; the .prod.env lines follow, DD_INTAKE_URL last.
    const QDeadlineTimer deadline(timeoutMs);
    bool complete = false;
    // Reading has its own deadline, counted after the wait for the process to start, so start()
    // can block for about twice `timeoutMs`.
    while (!complete && !deadline.hasExpired()) {
        // Takes whole lines only; a line that has arrived in part stays buffered until the rest
        // comes.
        while (_process.canReadLine()) {
            const QString line = QString::fromUtf8(_process.readLine()).trimmed();
            if (_baseUrl.isEmpty())
                _baseUrl = QUrl(line);
            else
                _envLines.append(line);
            if (line.startsWith(QLatin1String("DD_INTAKE_URL=")))
                complete = true;
        }
        // A false result may be just a timeout, which the loop condition deals with. If the
        // process has ended, no more lines can come, so waiting on is pointless.
        if (!complete && !_process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
            if (_process.state() != QProcess::Running)
                break;
        }
    }
    // QUrl::port() is -1 when the address names no port, so an address without an explicit port is
    // refused too.
    if (!complete || !_baseUrl.isValid() || _baseUrl.port() <= 0) {
        _error = QStringLiteral("movola-platform-sim did not print its address and .prod.env lines");
        stop();
        return false;
    }
    return true;
}

// Does nothing when no process runs, so repeated calls are harmless. Otherwise it may block for up
// to 5 seconds after the polite request and another 5 after the kill.
void PlatformSimProcess::stop() {
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.terminate();
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

bool PlatformSimProcess::isRunning() const {
    return _process.state() == QProcess::Running;
}

QUrl PlatformSimProcess::url(const QString &path) const {
    // A path that starts with a slash replaces any path in the base address; scheme, host and port
    // stay.
    return _baseUrl.resolved(QUrl(path));
}

QString PlatformSimProcess::env(const QString &key) const {
    // The equals sign is part of the prefix so that asking for "API" does not match a line
    // "API_KEY=x". The value is all that follows, further equals signs included, and the first
    // matching line wins.
    const QString prefix = key + QLatin1Char('=');
    for (const QString &line : _envLines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

bool PlatformSimProcess::writeEnvFile(const QString &path, const QStringList &extraLines) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    // The file holds the client secret and the API keys.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The extra lines come after the simulator's, and the text ends with a newline.
    const QByteArray text = (_envLines + extraLines).join(QLatin1Char('\n')).toUtf8() + '\n';
    return file.write(text) == text.size();
}

// Header names are compared without regard to case, as HTTP requires. The first match wins, and a
// missing header gives an empty value.
QByteArray PlatformSimProcess::Reply::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Blocks by running a nested event loop, so timers and queued calls of the code under test may run
// before this returns.
PlatformSimProcess::Reply PlatformSimProcess::send(const QByteArray &method, const QString &path,
                                                   const QByteArray &body, const QByteArray &contentType,
                                                   const QList<QPair<QByteArray, QByteArray>> &headers, int timeoutMs) {
    QNetworkAccessManager manager;
    // Keeps a proxy configured on the machine from receiving requests meant for the local
    // simulator.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url(path));
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    // If the reply were already finished, its signal would have passed before the loop ran, and
    // only the timeout would end the wait.
    if (!reply->isFinished())
        loop.exec();

    Reply result;
    if (reply->isFinished()) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A reply can finish without an HTTP status, for example on a refused connection; that
        // gives -1, the same as a timeout. An HTTP error such as 500 keeps its status and body.
        result.status = status.isValid() ? status.toInt() : -1;
        result.body = reply->readAll();
        for (const auto &pair : reply->rawHeaderPairs())
            result.headers.append(pair);
    } else {
        reply->abort();
    }
    delete reply;
    return result;
}

PlatformSimProcess::Reply PlatformSimProcess::get(const QString &path,
                                                  const QList<QPair<QByteArray, QByteArray>> &headers, int timeoutMs) {
    return send("GET", path, {}, {}, headers, timeoutMs);
}

PlatformSimProcess::Reply PlatformSimProcess::post(const QString &path, const QByteArray &body,
                                                   const QByteArray &contentType,
                                                   const QList<QPair<QByteArray, QByteArray>> &headers, int timeoutMs) {
    return send("POST", path, body, contentType, headers, timeoutMs);
}

// `body` is sent with POST only. On failure `answer` is left alone, and the error text stays until
// another failure replaces it or start() clears it.
bool PlatformSimProcess::control(const QByteArray &method, const QString &action, const QJsonObject &body,
                                 QByteArray *answer) {
    const QByteArray payload = method == "POST" ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray();
    const Reply reply = send(method, QStringLiteral("/__control/") + action, payload,
                             method == "POST" ? QByteArray("application/json") : QByteArray(), {}, 10000);
    if (reply.status != 200) {
        _error = QStringLiteral("control %1 answered %2: %3")
                     .arg(action)
                     .arg(reply.status)
                     .arg(QString::fromUtf8(reply.body));
        return false;
    }
    if (answer)
        *answer = reply.body;
    return true;
}

bool PlatformSimProcess::setScenario(const QString &name) {
    return control("POST", QStringLiteral("scenario"), QJsonObject{{QStringLiteral("name"), name}}, nullptr);
}

bool PlatformSimProcess::setScenarios(const QStringList &names) {
    return control("POST", QStringLiteral("scenario"),
                   QJsonObject{{QStringLiteral("names"), QJsonArray::fromStringList(names)}}, nullptr);
}

// An empty list means either that none is active or that the request failed.
QStringList PlatformSimProcess::activeScenarios() {
    QByteArray answer;
    if (!control("GET", QStringLiteral("scenario"), {}, &answer))
        return {};
    QStringList names;
    for (const auto &value : QJsonDocument::fromJson(answer).object().value(QStringLiteral("active")).toArray())
        names.append(value.toString());
    return names;
}

bool PlatformSimProcess::setSettings(const QJsonObject &settings) {
    return control("POST", QStringLiteral("settings"), settings, nullptr);
}

bool PlatformSimProcess::reset() {
    return control("POST", QStringLiteral("reset"), QJsonObject{}, nullptr);
}

QJsonArray PlatformSimProcess::requests(const QString &path) {
    QString action = QStringLiteral("requests");
    // Encoding turns "/a?b" into "%2Fa%3Fb", so that special characters in the path stay inside
    // this one query parameter.
    if (!path.isEmpty())
        action += QStringLiteral("?path=") + QString::fromLatin1(QUrl::toPercentEncoding(path));
    QByteArray answer;
    if (!control("GET", action, {}, &answer))
        return {};
    return QJsonDocument::fromJson(answer).array();
}

QJsonArray PlatformSimProcess::logBatches() {
    QByteArray answer;
    if (!control("GET", QStringLiteral("log-batches"), {}, &answer))
        return {};
    return QJsonDocument::fromJson(answer).array();
}

QJsonObject PlatformSimProcess::jwtClaims(const QString &token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return {};
    // Strict decoding makes a malformed payload yield an empty object instead of bytes with the
    // bad characters skipped.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return QJsonDocument::fromJson(decoded.decoded).object();
}

} // namespace movola::test

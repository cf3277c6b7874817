/*
 * Turns received requests into JSON entries held in memory and hands copies of them back on
 * demand. recordRequest passes the query, headers and body through the masking helpers before it
 * stores an entry, so the stored text is already the masked one. Log batches go into a second
 * queue as they are. Both queues drop their oldest element once they are over their cap.
 */
#include "request_recorder.h"

#include <QDateTime>
#include <QSet>
#include <QUrlQuery>

namespace movola::platformsim {

namespace {

QString mask(qsizetype length) {
    return QStringLiteral("[masked:%1]").arg(length);
}

bool isSecretHeader(const QByteArray &name) {
    static const QSet<QByteArray> names{"authorization", "x-api-key", "dd-api-key", "cookie", "set-cookie"};
    // The table is in lower case and the name is lowered before the lookup, so "X-Api-Key" and
    // "x-api-key" are masked alike.
    return names.contains(name.toLower());
}

bool isSecretField(const QString &name) {
    static const QSet<QString> names{QStringLiteral("client_secret"), QStringLiteral("accesstoken"),
                                     QStringLiteral("tokenid"),       QStringLiteral("access_token"),
                                     QStringLiteral("id_token"),      QStringLiteral("refresh_token"),
                                     QStringLiteral("refreshtoken"),  QStringLiteral("idtoken")};
    return names.contains(name.toLower());
}

QString encodeField(const QString &text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString maskedForm(const QByteArray &encoded) {
    QStringList pairs;
    // The form is decoded first so that a percent-encoded field name cannot miss the lookup, then
    // encoded again. The masked length therefore counts the decoded value; the mask itself is left
    // unencoded to stay readable.
    for (const auto &[name, value] : SimRequest::decodeForm(encoded))
        pairs.append(encodeField(name) + QLatin1Char('=') +
                     (isSecretField(name) ? mask(value.size()) : encodeField(value)));
    return pairs.join(QLatin1Char('&'));
}

} // namespace

QString RequestRecorder::maskedHeader(const QByteArray &name, const QByteArray &value) {
    if (!isSecretHeader(name))
        return QString::fromUtf8(value);
    if (name.compare("authorization", Qt::CaseInsensitive) == 0) {
        const qsizetype space = value.indexOf(' ');
        // "Bearer abc" has its space at 6, so "Bearer " stays and 10 - 6 - 1 = 3 gives
        // "[masked:3]". With no space, or one at the very start, there is no scheme to keep and
        // the whole value is masked.
        if (space > 0)
            return QString::fromLatin1(value.left(space + 1)) + mask(value.size() - space - 1);
    }
    return mask(value.size());
}

QString RequestRecorder::maskedQuery(const QUrl &url) {
    if (!url.hasQuery())
        return {};
    return maskedForm(url.query(QUrl::FullyEncoded).toLatin1());
}

QString RequestRecorder::maskedBody(const SimRequest &request) {
    if (request.contentTypeIs("application/x-www-form-urlencoded"))
        return maskedForm(request.body);
    return QString::fromUtf8(request.body);
}

void RequestRecorder::recordRequest(const SimRequest &request, int status, const nlohmann::ordered_json &checks) {
    nlohmann::ordered_json entry;
    // Numbers start at 1 and go on when old entries are dropped, so a first entry with seq 2 shows
    // that one is gone.
    entry["seq"] = ++_sequence;
    entry["time"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    entry["method"] = request.method.toStdString();
    entry["path"] = request.path.toStdString();
    entry["query"] = maskedQuery(request.url).toStdString();
    // An array of [name, value] pairs rather than an object, so that repeated headers and their
    // order survive.
    nlohmann::ordered_json headers = nlohmann::ordered_json::array();
    for (const auto &[name, value] : request.headers)
        headers.push_back({QString::fromLatin1(name).toStdString(), maskedHeader(name, value).toStdString()});
    entry["headers"] = std::move(headers);
    entry["body"] = maskedBody(request).toStdString();
    entry["status"] = status;
    entry["checks"] = checks;
    _requests.push_back(std::move(entry));
    while (_requests.size() > maxRequests)
        _requests.pop_front();
}

nlohmann::ordered_json RequestRecorder::requests(const QString &pathFilter) const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    const std::string path = pathFilter.toStdString();
    for (const auto &entry : _requests) {
        // The lookup on a const entry needs the key to exist, which recordRequest ensures by
        // setting "path" on each entry. The match is exact, without prefixes or wildcards.
        if (path.empty() || entry["path"] == path)
            list.push_back(entry);
    }
    return list;
}

void RequestRecorder::recordLogBatch(const nlohmann::ordered_json &batch) {
    _batches.push_back(batch);
    while (_batches.size() > maxBatches)
        _batches.pop_front();
}

nlohmann::ordered_json RequestRecorder::logBatches() const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &batch : _batches)
        list.push_back(batch);
    return list;
}

// The sequence counter is left alone, so requests recorded afterwards never reuse an earlier
// number.
void RequestRecorder::clear() {
    _requests.clear();
    _batches.clear();
}

} // namespace movola::platformsim

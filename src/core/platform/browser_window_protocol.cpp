/*
 * Converts JSON messages to newline-ended lines and back, and cuts an incoming byte stream into
 * such lines. An unfinished line is kept between feed() calls, so a chunk may end anywhere in a
 * message.
 */
#include "core/platform/browser_window_protocol.h"

namespace movola {

// Invalid UTF-8 is replaced rather than making dump() throw.
QByteArray BrowserWindowProtocol::encode(const nlohmann::ordered_json &message) {
    // Strings are escaped, so the text holds no raw line break.
    const std::string text = message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    QByteArray line(text.data(), static_cast<qsizetype>(text.size()));
    line.append('\n');
    return line;
}

std::optional<nlohmann::ordered_json> BrowserWindowProtocol::decode(const QByteArray &line) {
    // With exceptions off, a syntax error yields a discarded value.
    auto value = nlohmann::ordered_json::parse(line.constBegin(), line.constEnd(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    return value;
}

QList<QByteArray> BrowserWindowProtocol::LineReader::feed(const QByteArray &bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        const qsizetype stop = end < 0 ? bytes.size() : end;
        if (!_discarding) {
            _partial.append(bytes.constData() + start, stop - start);
            // With a maximum of 4, feeding "abc" and then "de\nf\n" drops "abcde" and returns only
            // "f".
            if (_partial.size() > _max) {
                _partial.clear();
                _discarding = true;
            }
        }
        if (end < 0) {
            break;
        }
        if (!_discarding && !_partial.isEmpty()) {
            lines.append(_partial);
        }
        // The line break ends discarding too, so the next line is read normally.
        _partial.clear();
        _discarding = false;
        start = end + 1;
    }
    return lines;
}

} // namespace movola

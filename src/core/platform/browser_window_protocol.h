#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace movola {

// The line protocol between the program and its break window host (movola-break-window): one
// JSON object per line, UTF-8.
//   request  {"id": n, "op": "<operation>", ...arguments}
//   reply    {"reply": n, "ok": true, "result": ...} or {"reply": n, "ok": false, "error": "..."}
//   event    {"event": "<name>", ...}
// The host's first line is the event "hello" with the launch token it was given; the program
// drops a connection that does not open with the right token.
class BrowserWindowProtocol {
public:
    // The host reads its launch token from this environment variable (never the command line,
    // which other users can read) and removes it before starting any helper process.
    static constexpr auto kTokenVariable = "MOVOLA_BREAK_WINDOW_TOKEN";
    // Command-line option that names the program's local server.
    static constexpr auto kServerOption = "--server";
    // Lines longer than this are dropped whole.
    static constexpr qsizetype kMaxLineBytes = 8 * 1024 * 1024;

    static QByteArray encode(const nlohmann::ordered_json &message);
    // A JSON object, or none for anything else.
    static std::optional<nlohmann::ordered_json> decode(const QByteArray &line);

    // Splits a byte stream into lines.
    class LineReader {
    public:
        explicit LineReader(qsizetype maxLineBytes = kMaxLineBytes) : _max(maxLineBytes) {}
        // The complete lines in `bytes` (and what came before), without the line break.
        QList<QByteArray> feed(const QByteArray &bytes);

    private:
        qsizetype _max;
        QByteArray _partial;
        bool _discarding = false;
    };
};

} // namespace movola

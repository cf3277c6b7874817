/*
 * Plays the log intake: a request must pass the method, key, content type, size and JSON checks in
 * that order, and the first failure decides the answer. Only a batch that passes them all reaches
 * the shared recorder, so a refused batch leaves no partial record there.
 */
#include "log_intake.h"

namespace movola::platformsim {

namespace {

// What the real intake accepts in one request.
constexpr size_t maxEventsPerBatch = 1000;
// Comes to 5,242,880 bytes, measured on the raw body before it is parsed; a body of exactly that
// size still passes.
constexpr qsizetype maxBatchBytes = 5 * 1024 * 1024;

} // namespace

LogIntake::LogIntake(const SimSettings &settings, const ScenarioState &scenarios, RequestRecorder &recorder)
    : _settings(settings), _scenarios(scenarios), _recorder(recorder) {}

HttpReply LogIntake::intakeError(int status, const char *title, const char *detail) {
    return HttpReply::json(
        status, {{"errors", nlohmann::ordered_json::array(
                                {{{"status", std::to_string(status)}, {"title", title}, {"detail", detail}}})}});
}

HttpReply LogIntake::handle(const SimRequest &request) const {
    if (request.method != QLatin1String("POST"))
        return intakeError(405, "Method Not Allowed", "The intake only accepts POST");

    const QByteArray key = request.header("DD-API-KEY");
    const char *verdict = key.isEmpty() ? "missing" : (key == _settings.ddApiKey.toUtf8() ? "valid" : "invalid");
    HttpReply reply;
    // The scenario refuses a correct key as well, while the recorded verdict stays "valid", so a
    // forced 403 can be told from a wrong key.
    if (key.isEmpty() || key != _settings.ddApiKey.toUtf8() || _scenarios.isActive(QStringLiteral("logs-forbidden"))) {
        reply = intakeError(403, "Forbidden", "API key is invalid or not authorized");
    } else if (!request.contentTypeIs("application/json")) {
        reply = intakeError(415, "Unsupported Media Type", "Content-Type must be application/json");
    } else if (request.body.size() > maxBatchBytes) {
        reply = intakeError(413, "Payload Too Large", "A batch is at most 5 MB");
    } else {
        auto batch = nlohmann::ordered_json::parse(request.body.toStdString(), nullptr, false);
        // A single log object counts as a batch of one. Text that does not parse is neither object
        // nor array and ends as a 400, whereas an empty array is accepted and recorded.
        if (batch.is_object())
            batch = nlohmann::ordered_json::array({batch});
        bool valid = batch.is_array();
        for (const auto &event : valid ? batch : nlohmann::ordered_json::array())
            valid = valid && event.is_object();
        if (!valid)
            reply = intakeError(400, "Bad Request", "The body must be a JSON array of log objects");
        else if (batch.size() > maxEventsPerBatch)
            reply = intakeError(413, "Payload Too Large", "A batch holds at most 1000 logs");
        else {
            _recorder.recordLogBatch(batch);
            reply = HttpReply::json(202, nlohmann::ordered_json::object());
        }
    }
    // Set last because each branch above replaces the whole reply; the 405 answer returns earlier
    // and carries no verdict.
    reply.checks["apiKey"] = verdict;
    return reply;
}

} // namespace movola::platformsim

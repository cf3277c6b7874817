/*
 * Feeds raw bytes through the program's own readers and sorts each result into Accepted or
 * Refused. The catch clauses name only the format errors that stand for bad input; anything else,
 * including the std::logic_error thrown here when a value does not survive a round trip, leaves
 * the entry and stops the fuzzer. Service answers and update metadata share one decoding step,
 * while login answers and stored preferences end in the same agenda check, run at fixed instants.
 * The table at the end ties each entry to the name by which a fuzz target picks it.
 */
#include "parser_entries.h"

#include "core/backend/directory/document_type.h"
#include "core/backend/directory/oauth2_token_response.h"
#include "core/backend/directory/organization.h"
#include "core/backend/directory/response_format_error.h"
#include "core/backend/error_text_rules.h"
#include "core/backend/http_body.h"
#include "core/breakwindow/page_message.h"
#include "core/config/config_error.h"
#include "core/config/config_service.h"
#include "core/config/dot_env_loader.h"
#include "core/config/dot_env_parser.h"
#include "core/config/environment_store.h"
#include "core/platform/clock.h"
#include "core/platform/json_text.h"
#include "core/scheduling/agenda_calculation_service.h"
#include "core/scheduling/department_preferences.h"
#include "core/scheduling/department_preferences_storage.h"
#include "core/scheduling/preferences_format_error.h"
#include "core/session/init_kinetto_response.h"
#include "core/session/jwt_payload.h"
#include "core/updates/update_format_error.h"
#include "core/updates/update_metadata.h"

#include <QHash>
#include <QStringDecoder>
#include <QVariant>

#include <cstring>

namespace movola::fuzz {

namespace {

using Json = nlohmann::ordered_json;

// A fixed Monday morning: every input is read at the same instant, so that a finding replays.
QDateTime fixedNow() {
    return QDateTime(QDate(2026, 3, 9), QTime(9, 30));
}

// The agenda only asks its clock for the time when no instant is given; every call here gives one.
class FixedClock final : public Clock {
public:
    QDateTime now() const override { return fixedNow(); }
    qint64 monotonicMs() const override { return 0; }
    // No timer is handed out: code that asked this clock for one would get a null pointer.
    std::unique_ptr<Timer> createTimer() override { return nullptr; }
};

// One text under one key, as the settings file holds the stored preferences.
class OneKeyPreferencesStore final : public PreferencesStore {
public:
    explicit OneKeyPreferencesStore(QString text) : _text(std::move(text)) {}
    std::optional<bool> getBool(const QString &) const override { return std::nullopt; }
    std::optional<qint64> getInt(const QString &) const override { return std::nullopt; }
    std::optional<QString> getString(const QString &key) const override {
        // Any key but the storage's own reads as absent, and contains follows because it asks
        // getString.
        return key == QLatin1String(DepartmentPreferencesStorage::kKey) ? std::optional<QString>(_text) : std::nullopt;
    }
    bool contains(const QString &key) const override { return getString(key).has_value(); }
    // Writes and removals are dropped, so the text stays exactly as the input gave it, whatever
    // the storage does while reading.
    void setBool(const QString &, bool) override {}
    void setInt(const QString &, qint64) override {}
    void setString(const QString &, const QString &) override {}
    void remove(const QString &) override {}

private:
    QString _text;
};

// What the program does with preferences once read: keeps their JSON copy (which must read back
// the same) and builds the agenda of each weekday from them.
Outcome useDepartmentPreferences(const DepartmentPreferences &preferences) {
    const Json copy = preferences.toJson();
    // No handler in this file takes std::logic_error, so a mismatch surfaces as a crash instead of
    // being counted as refused input.
    if (DepartmentPreferences::fromJson(copy) != preferences) {
        throw std::logic_error("the stored copy of the preferences does not read back the same");
    }
    (void)preferences.toString();
    FixedClock clock;
    AgendaCalculationService agenda(clock);
    Outcome outcome = Outcome::Accepted;
    // Day 0 is Monday 9 March 2026 and day 6 is Sunday 15 March, so the settings of every weekday
    // are used, whichever of them the input fills in.
    for (int day = 0; day < 7; ++day) {
        const QDateTime now = fixedNow().addDays(day);
        (void)agenda.buildAgendaSignature(preferences, now);
        try {
            (void)agenda.generateTodayAgenda(preferences, now);
        } catch (const PreferencesFormatError &) {
            // One refused day marks the whole input as refused, but the loop goes on so that the
            // remaining days are still exercised.
            outcome = Outcome::Refused;
        }
    }
    return outcome;
}

// Takes the bytes as UTF-16 code units in the machine's byte order, without validation, so
// unpaired surrogates reach the parser too. An odd last byte is dropped: 5 bytes give 5 / 2 = 2
// units, and 4 bytes are copied.
QString utf16Text(const QByteArray &input) {
    QString text(input.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), input.constData(), static_cast<size_t>(text.size()) * sizeof(QChar));
    return text;
}

// A member of a page's record as the window manager prints it.
void printMember(const std::optional<Json> &record, const char *key) {
    if (!record || !record->is_object()) {
        return;
    }
    const auto it = record->find(key);
    if (it != record->end()) {
        (void)JsonText::of(*it);
    }
}

Outcome readTokenAnswer(const HttpBody &body) {
    if (!body.isJson()) {
        return Outcome::Refused;
    }
    try {
        (void)OAuth2TokenResponse::fromJson(body.json());
    } catch (const ResponseFormatError &) {
        return Outcome::Refused;
    }
    return Outcome::Accepted;
}

// Reads every element both as a document type and as an organisation, in separate try blocks so
// that a refusal by one reader does not keep the other from running. Accepted therefore needs each
// element to pass both; an empty list passes with nothing to check. The error message is extracted
// before the list check, so that bodies of any shape go through it.
Outcome readDirectoryAnswer(const HttpBody &body) {
    (void)extractServerErrorMessage(body);
    if (!body.isList()) {
        return Outcome::Refused;
    }
    Outcome outcome = Outcome::Accepted;
    for (const Json &element : body.json()) {
        (void)JsonText::of(element);
        try {
            (void)DocumentType::fromJson(element).toDropdownFormat();
        } catch (const ResponseFormatError &) {
            outcome = Outcome::Refused;
        }
        try {
            const Organization organization = Organization::fromJson(element);
            if (Organization::fromJson(organization.toJson()) != organization) {
                throw std::logic_error("an organisation does not read back the same");
            }
        } catch (const ResponseFormatError &) {
            outcome = Outcome::Refused;
        }
    }
    return outcome;
}

Outcome readLoginAnswer(const HttpBody &body) {
    if (!body.isMap()) {
        return Outcome::Refused;
    }
    // The preferences are parsed first and moved into the response, which takes them already
    // built. Two handlers are needed because the preferences and the rest of the answer report bad
    // input with different exception types.
    try {
        const Json &answer = body.json();
        const Json &preferences = DepartmentPreferences::preferencesObjectOf(answer);
        DepartmentPreferences read = DepartmentPreferences::fromLoginJson(preferences, fixedNow());
        const InitKinettoResponse response = InitKinettoResponse::fromJson(answer, std::move(read));
        return useDepartmentPreferences(response.departmentPreferences);
    } catch (const PreferencesFormatError &) {
        return Outcome::Refused;
    } catch (const ResponseFormatError &) {
        return Outcome::Refused;
    }
}

} // namespace

Outcome readEnvironmentFile(const QByteArray &input) {
    if (input.size() > DotEnvLoader::kMaxFileBytes) {
        return Outcome::Refused;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode converts lazily, when its result becomes a QString. Storing it as QString here is
    // what makes the hasError check below meaningful; with auto, nothing would have been decoded
    // yet.
    const QString text = decoder.decode(input);
    if (decoder.hasError()) {
        return Outcome::Refused;
    }
    // This store is shared by the whole process and the configuration calls take no store of their
    // own, so loading has to come first.
    EnvironmentStore::instance().load(DotEnvParser::parse(text));
    // Only a ConfigError from these calls counts as a refusal. webViewTokenTransport is called
    // after the try block, so any exception from it is a finding.
    try {
        ConfigService::validateRequiredEnv();
        (void)ConfigService::initKinettoUrl();
        (void)ConfigService::organizationsUrl();
        (void)ConfigService::documentTypesUrl();
        (void)ConfigService::buildWebViewUrl(QStringLiteral("access"), QStringLiteral("id"));
    } catch (const ConfigError &) {
        return Outcome::Refused;
    }
    (void)ConfigService::webViewTokenTransport();
    return Outcome::Accepted;
}

Outcome readPageMessage(const QByteArray &input) {
    const PageMessage message = PageMessage::parse(utf16Text(input));
    if (!message.type()) {
        return Outcome::Refused;
    }
    (void)message.normalizedType();
    // No try block surrounds these calls, so whatever they throw is a finding; dump, for one,
    // throws on a string that is not valid UTF-8.
    const auto &record = message.record();
    if (record) {
        // The postponement prints the whole record as it came.
        (void)record->dump();
    }
    for (const char *key : {"payload", "payloadPreview", "error", "tagName", "dataset", "outerHTML"}) {
        printMember(record, key);
    }
    return Outcome::Accepted;
}

// A server answer as the HTTP layer decodes it: an optional first line "Content-Type: <type>"
// (JSON when absent), then the body.
HttpBody decodedAnswer(const QByteArray &input) {
    QString contentType = QStringLiteral("application/json");
    QByteArray bytes = input;
    static const QByteArray header("Content-Type: ");
    if (input.startsWith(header)) {
        // For "Content-Type: text/plain", a newline and "{}", the header takes 14 bytes and the
        // newline is at 24: the type is the 10 bytes from 14, the body starts at 25. Without a
        // newline the rest of the input is the type and the body is empty.
        const qsizetype end = input.indexOf('\n');
        contentType = QString::fromUtf8(input.mid(header.size(), end < 0 ? -1 : end - header.size()));
        bytes = end < 0 ? QByteArray() : input.mid(end + 1);
    }
    return HttpBody::decode(bytes, contentType);
}

Outcome readServiceAnswer(const QByteArray &input) {
    const HttpBody body = decodedAnswer(input);
    (void)body.toString();
    (void)body.typeName();
    // Each result gets its own variable so that all three readers run; calling them inside the ||
    // below would stop at the first that accepts. The body "[]", for example, is accepted as a
    // directory answer even though the login reader refuses it.
    const Outcome token = readTokenAnswer(body);
    const Outcome directory = readDirectoryAnswer(body);
    const Outcome login = readLoginAnswer(body);
    return token == Outcome::Accepted || directory == Outcome::Accepted || login == Outcome::Accepted
               ? Outcome::Accepted
               : Outcome::Refused;
}

Outcome readUpdateMetadata(const QByteArray &input) {
    try {
        const UpdateMetadata metadata = UpdateMetadata::fromBody(
            decodedAnswer(input), QUrl(QStringLiteral("https://updates.example.test/movola/latest.json")));
        // Metadata that got past fromBody must carry both values; the exception for a missing one
        // is not an UpdateFormatError and so escapes the handler below.
        if (metadata.installerUrl.isEmpty() || metadata.versionFull.isEmpty()) {
            throw std::logic_error("a complete latest.json read without its installer address or release name");
        }
    } catch (const UpdateFormatError &) {
        return Outcome::Refused;
    }
    return Outcome::Accepted;
}

Outcome readTokenPayload(const QByteArray &input) {
    try {
        const auto payload = JwtPayload::read(QString::fromUtf8(input));
        if (!payload) {
            return Outcome::Refused;
        }
        // An absent claim is skipped, not refused: a payload with none of the three still ends as
        // Accepted.
        for (const char *claim : {"sub", "exp", "custom:kinetto_org_id"}) {
            const auto it = payload->find(claim);
            if (it != payload->end()) {
                (void)JsonText::of(*it);
                (void)it->dump();
            }
        }
    } catch (const JwtDecodeError &) {
        return Outcome::Refused;
    }
    return Outcome::Accepted;
}

Outcome readStoredPreferences(const QByteArray &input) {
    // fromUtf8 turns invalid bytes into replacement characters instead of failing, so every input
    // reaches the storage as some text.
    OneKeyPreferencesStore store(QString::fromUtf8(input));
    const auto preferences = DepartmentPreferencesStorage(store).readStoredDepartmentPreferences();
    if (!preferences) {
        return Outcome::Refused;
    }
    return useDepartmentPreferences(*preferences);
}

std::span<const Target> targets() {
    // Static because the returned span only points at the array, which must outlive the call.
    static const Target all[] = {
        {"env_file", readEnvironmentFile},      {"page_message", readPageMessage},
        {"service_answers", readServiceAnswer}, {"update_metadata", readUpdateMetadata},
        {"token_payload", readTokenPayload},    {"stored_preferences", readStoredPreferences},
    };
    return all;
}

} // namespace movola::fuzz

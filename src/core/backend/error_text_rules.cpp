/*
 * Finds the server's message in a response body and turns failure texts into something a user can
 * read. Both cleaning functions share the prefix removal and the unknown-user check. The dialog's
 * function then tries its known situations from top to bottom, and the first match decides the
 * message.
 */
#include "core/backend/error_text_rules.h"

#include "core/backend/thrown_value.h"
#include "core/platform/json_text.h"
#include "core/platform/outside_json.h"

#include <QRegularExpression>

namespace movola {

namespace {

const QString kUnknownUser = QStringLiteral("Los datos ingresados no están asociados a un usuario válido. Por favor, "
                                            "verifica tu número de documento y organización.");
const QString kTooLong =
    QStringLiteral("No se pudo completar la operación. Por favor, verifica tus datos e intenta nuevamente.");

// Expects text that is already lower case; the phrases are compared as they stand.
bool mentionsUnknownUser(const QString &lower) {
    return lower.contains(QLatin1String("no corresponden a un usuario")) ||
           lower.contains(QLatin1String("datos ingresados no corresponden"));
}

QString stripPrefixes(QString text) {
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> list;
        // Applied in this order. The first four match only at the start of the text, while the
        // last two have no anchor and remove each remaining occurrence: "Fallo Error: sin datos"
        // becomes "Fallo sin datos".
        for (const char *p : {R"(^Error:\s*Exception:\s*)", R"(^Exception:\s*Error:\s*)", R"(^Exception:\s*)",
                              R"(^Error:\s*)", R"(Exception:\s*)", R"(Error:\s*)"}) {
            list.append(QRegularExpression(QString::fromLatin1(p), QRegularExpression::CaseInsensitiveOption));
        }
        return list;
    }();
    for (const auto &pattern : patterns) {
        text.remove(pattern);
    }
    return text.trimmed();
}

std::optional<QString> nonBlank(const QString &text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<QString> messageOfMap(const nlohmann::ordered_json &map) {
    for (const char *key : {"message", "error", "errorMessage"}) {
        const auto it = map.find(key);
        // A null counts as missing, so {"message": null, "error": "x"} goes on to "error". The
        // first key with another value decides the result, even when that is blank.
        if (it == map.end() || it->is_null()) {
            continue;
        }
        return nonBlank(JsonText::of(*it));
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> extractServerErrorMessage(const HttpBody &body) {
    if (body.isAbsent()) {
        return std::nullopt;
    }
    if (body.isMap()) {
        return messageOfMap(body.json());
    }
    if (body.isText()) {
        const QByteArray utf8 = body.text().toUtf8();
        const auto decoded = OutsideJson::parse(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
        // Only an object is searched for keys. Text that decodes to something else, such as "[1]",
        // is returned as it was received.
        if (!decoded.is_discarded() && decoded.is_object()) {
            return messageOfMap(decoded);
        }
        return nonBlank(body.text());
    }
    return std::nullopt;
}

QString cleanExceptionMessage(const std::exception_ptr &failure) {
    QString text = ThrownValue::textForm(failure);
    if (ThrownValue::isException(failure) && text.startsWith(QLatin1String("Exception: "))) {
        // 11 is the length of "Exception: ", including the space.
        text = text.mid(11);
    }
    text = stripPrefixes(text);
    return mentionsUnknownUser(text.toLower()) ? kUnknownUser : text;
}

QString cleanErrorMessage(const QString &text) {
    const QString trimmed = text.trimmed();
    if (mentionsUnknownUser(trimmed.toLower())) {
        return kUnknownUser;
    }
    const QString cleaned = stripPrefixes(trimmed);
    const QString lower = cleaned.toLower();
    const auto has = [&lower](const char *phrase) { return lower.contains(QString::fromUtf8(phrase)); };
    // Checked again because removing a prefix from the middle can join the phrase: "datos
    // ingresados Error: no corresponden" matches only after cleaning.
    if (mentionsUnknownUser(lower)) {
        return kUnknownUser;
    }
    // Each fixed message below contains the phrase that selects it, so a second pass picks the
    // same one. Keep this when rewording a message or reordering the checks.
    if (has("usuario no encontrado") || has("user not found")) {
        return QStringLiteral(
            "Usuario no encontrado. Verifica que el número de documento y la organización sean correctos.");
    }
    if (has("credenciales inválidas") || has("invalid credentials")) {
        return QStringLiteral("Credenciales inválidas. Por favor, verifica tus datos e intenta nuevamente.");
    }
    if (has("tiempo de conexión") || has("connection timeout")) {
        return QStringLiteral(
            "Tiempo de conexión agotado. Por favor, verifica tu conexión a internet e intenta nuevamente.");
    }
    if (has("error de conexión") || has("connection error")) {
        return QStringLiteral("Error de conexión. Por favor, verifica tu conexión a internet e intenta nuevamente.");
    }
    // "no tienes" alone would be too broad: "No tienes permisos" lacks "asignadas" and passes
    // through unchanged.
    if (has("pausas activas") || (has("no tienes") && has("asignadas"))) {
        return QStringLiteral("Aún no tienes pausas activas asignadas. Contacta a tu líder de Talento Humano.");
    }
    // A text of exactly 200 UTF-16 units is still shown; from 201 on it is replaced.
    return cleaned.size() <= 200 ? cleaned : kTooLong;
}

} // namespace movola

/*
 * Merges the values built into the program into one ordered list. compiled() wraps the generated
 * tables in an instance; values() then walks the fixed key list and takes a key's single define
 * when that is not empty, otherwise the value parsed from the embedded file. Nothing is cached, so
 * every call, isEmpty() included, parses again.
 */
#include "core/config/build_time_values.h"

#include "core/config/dot_env_parser.h"

#include "movola_build_env.h"

namespace movola {

const QStringList &BuildTimeValues::keys() {
    // The order carries meaning: a define for ORGANIZATIONS_URL can refer to BASE_URL, which is
    // already known by then, but not the other way round.
    static const QStringList list{
        QStringLiteral("ENVIRONMENT"),         QStringLiteral("BASE_URL"),
        QStringLiteral("OAUTH2_URL"),          QStringLiteral("INIT_KINETTO_URL"),
        QStringLiteral("ORGANIZATIONS_URL"),   QStringLiteral("DOCUMENTS_TYPES_URL"),
        QStringLiteral("WEBVIEW_BASE_URL"),    QStringLiteral("WEBVIEW_TOKEN_TRANSPORT"),
        QStringLiteral("OAUTH2_CLIENT_ID"),    QStringLiteral("OAUTH2_CLIENT_SECRET"),
        QStringLiteral("OAUTH2_SCOPE"),        QStringLiteral("X_API_KEY"),
        QStringLiteral("UPDATE_METADATA_URL"), QStringLiteral("UPDATE_MODE"),
        QStringLiteral("DD_API_KEY"),          QStringLiteral("DD_SITE"),
        QStringLiteral("DD_ENABLED"),          QStringLiteral("DD_INCLUDE_DEBUG_LOGS"),
    };
    return list;
}

BuildTimeValues::BuildTimeValues(QByteArray fileText, QHash<QString, QString> defines)
    : _fileText(std::move(fileText)), _defines(std::move(defines)) {}

BuildTimeValues BuildTimeValues::compiled() {
    QHash<QString, QString> defines;
    for (const auto &define : kMovolaBuildDefines) {
        // The sizes are passed explicitly, so the text need not end in a null byte. If a key is
        // repeated, the later entry replaces the earlier one.
        defines.insert(QString::fromUtf8(define.key.data(), static_cast<qsizetype>(define.key.size())),
                       QString::fromUtf8(define.value.data(), static_cast<qsizetype>(define.value.size())));
    }
    return BuildTimeValues(QByteArray(kMovolaBuildEnvFile.data(), static_cast<qsizetype>(kMovolaBuildEnvFile.size())),
                           defines);
}

QList<QPair<QString, QString>> BuildTimeValues::values() const {
    // The file is read as a .prod.env would be, in one pass, so that its quoted values reach the
    // program as written; each -D value is a KEY=value line of its own whose references see the keys
    // before it in the fixed order.
    const QHash<QString, QString> fromFile =
        _fileText.isEmpty() ? QHash<QString, QString>() : DotEnvParser::parse(QString::fromUtf8(_fileText));
    QHash<QString, QString> known;
    QList<QPair<QString, QString>> result;
    for (const QString &key : keys()) {
        QString value;
        const QString define = _defines.value(key);
        if (!define.isEmpty()) {
            // The line is parsed into a copy, and only this key is taken from it, so nothing else
            // the parser writes reaches `known`. A define that parses to an empty value drops the
            // key; the file's value does not step in.
            QHash<QString, QString> scope = known;
            DotEnvParser::parseLinesInto({key + QLatin1Char('=') + define}, scope);
            value = scope.value(key);
        } else {
            value = fromFile.value(key);
        }
        if (!value.isEmpty()) {
            // Values from the file are recorded here too, so a later define can refer to them.
            known.insert(key, value);
            result.append({key, value});
        }
    }
    return result;
}

} // namespace movola

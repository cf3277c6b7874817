/*
 * Reduces a language code to its bare, current subtag and keeps one language choice for the whole
 * process. load() is the only writer of that choice, and current() and pick() read it at each
 * call, so a text picked earlier does not change after a later load. The variable has no lock, so
 * loading and reading belong on one thread.
 */
#include "gui/shell/app_localizations.h"

#include <QHash>
#include <QRegularExpression>

#include <stdexcept>

namespace movola {

namespace {

// Has a value from the start, so texts can be picked before any load().
AppLocalizations::Language loaded = AppLocalizations::Language::Spanish;

// Language subtags that the registry deprecated, with their replacements.
const QHash<QString, QString> &deprecatedLanguages() {
    // Built on the first call and shared afterwards. One lookup is enough because no replacement
    // is itself a key. Neither "es" nor "en" occurs on either side, so the table never changes
    // whether a code is supported.
    static const QHash<QString, QString> table{
        {QStringLiteral("in"), QStringLiteral("id")},   {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("ji"), QStringLiteral("yi")},   {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},   {QStringLiteral("aam"), QStringLiteral("aas")},
        {QStringLiteral("adp"), QStringLiteral("dz")},  {QStringLiteral("aue"), QStringLiteral("ktz")},
        {QStringLiteral("ayx"), QStringLiteral("nun")}, {QStringLiteral("bjd"), QStringLiteral("drl")},
        {QStringLiteral("ccq"), QStringLiteral("rki")}, {QStringLiteral("cjr"), QStringLiteral("mom")},
        {QStringLiteral("cka"), QStringLiteral("cmr")}, {QStringLiteral("cmk"), QStringLiteral("xch")},
        {QStringLiteral("drh"), QStringLiteral("khk")}, {QStringLiteral("drw"), QStringLiteral("prs")},
        {QStringLiteral("gav"), QStringLiteral("dev")}, {QStringLiteral("hrr"), QStringLiteral("jal")},
        {QStringLiteral("ibi"), QStringLiteral("opa")}, {QStringLiteral("kgh"), QStringLiteral("kml")},
        {QStringLiteral("lcq"), QStringLiteral("ppr")}, {QStringLiteral("mst"), QStringLiteral("mry")},
        {QStringLiteral("myt"), QStringLiteral("mry")}, {QStringLiteral("sca"), QStringLiteral("hle")},
        {QStringLiteral("tie"), QStringLiteral("ras")}, {QStringLiteral("tkk"), QStringLiteral("twm")},
        {QStringLiteral("tlw"), QStringLiteral("weo")}, {QStringLiteral("tnf"), QStringLiteral("prs")},
        {QStringLiteral("ybd"), QStringLiteral("rki")}, {QStringLiteral("yma"), QStringLiteral("lrr")},
    };
    return table;
}

// Trims, cuts at the first hyphen or underscore and lowers the case: " es_CO " becomes "es", and
// "EN-us" becomes "en". Without a separator the whole code is kept, so "spa" stays "spa" and is
// not matched to "es".
QString languageSubtag(const QString &languageCode) {
    const QString code = languageCode.trimmed();
    const qsizetype end = code.indexOf(QRegularExpression(QStringLiteral("[-_]")));
    return (end < 0 ? code : code.left(end)).toLower();
}

} // namespace

QString AppLocalizations::canonicalLanguage(const QString &languageCode) {
    const QString language = languageSubtag(languageCode);
    // The second argument is the fallback for codes that are not in the table: "iw-IL" gives "he",
    // while "es" comes back as it is.
    return deprecatedLanguages().value(language, language);
}

bool AppLocalizations::isSupported(const QString &languageCode) {
    const QString language = canonicalLanguage(languageCode);
    return language == QLatin1String("es") || language == QLatin1String("en");
}

bool AppLocalizations::isSupported(const QLocale &locale) {
    // Only the language is passed on, so locales that differ just in territory or script get the
    // same answer.
    return isSupported(QLocale::languageToCode(locale.language()));
}

void AppLocalizations::load(const QString &languageCode) {
    const QString language = canonicalLanguage(languageCode);
    if (language == QLatin1String("es")) {
        loaded = Language::Spanish;
    } else if (language == QLatin1String("en")) {
        loaded = Language::English;
    } else {
        // Thrown before anything is assigned, so the language loaded earlier stays in force. The
        // message quotes the code as the caller gave it, not its canonical form.
        throw std::invalid_argument(
            QStringLiteral("Unsupported locale: \"%1\"; supported: en, es").arg(languageCode).toStdString());
    }
}

AppLocalizations::Language AppLocalizations::current() {
    return loaded;
}

QString AppLocalizations::pick(const QString &spanish, const QString &english) {
    return loaded == Language::English ? english : spanish;
}

} // namespace movola

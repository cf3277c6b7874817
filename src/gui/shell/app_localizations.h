#pragma once

#include <QLocale>
#include <QString>

namespace movola {

// The program's localisation. Interface texts are written where they are used, in Spanish, and
// for the screens and dialogs that have one also in English; the loaded language picks between
// them. The language is Spanish unless a test loads English.
class AppLocalizations {
public:
    enum class Language { Spanish, English };

    // "en" and "es", after mapping deprecated language codes ("iw" -> "he", ...).
    static bool isSupported(const QLocale &locale);
    static bool isSupported(const QString &languageCode);
    // Loads the language of `languageCode` ("es", "en", "es_CO", ...). Any other language fails with
    // std::invalid_argument naming the locale. Loading is synchronous and never needs a reload.
    static void load(const QString &languageCode);
    static bool shouldReload() { return false; }

    static Language current();
    static bool isEnglish() { return current() == Language::English; }
    // The text in the loaded language.
    static QString pick(const QString &spanish, const QString &english);

    // The language subtag with its deprecated form replaced by the current one.
    static QString canonicalLanguage(const QString &languageCode);
};

} // namespace movola

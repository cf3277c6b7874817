#pragma once

#include <QString>

namespace movola {

// The interface language. Spanish is shown; the texts that exist in English too are chosen
// through pick() so that an English interface shows them in English.
class AppLocalizations {
public:
    enum class Language { spanish, english };

    static Language language();
    static void setLanguage(Language language);
    static bool isEnglish() { return language() == Language::english; }
    static QString pick(const QString &spanish, const QString &english);
};

} // namespace movola

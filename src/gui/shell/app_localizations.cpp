#include "gui/shell/app_localizations.h"

namespace movola {

namespace {
AppLocalizations::Language current = AppLocalizations::Language::spanish;
}

AppLocalizations::Language AppLocalizations::language() {
    return current;
}

void AppLocalizations::setLanguage(Language language) {
    current = language;
}

QString AppLocalizations::pick(const QString &spanish, const QString &english) {
    return isEnglish() ? english : spanish;
}

} // namespace movola

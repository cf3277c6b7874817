/*
 * Turns the login form's values and the auth state into what the page shows: labels, codes, the
 * button's text and whether it can be pressed.
 */
#include "gui/screens/login_page_form.h"

namespace movola {

QStringList LoginPageForm::documentTypeLabels() {
    return {QStringLiteral("Cédula de Ciudadanía"), QStringLiteral("Cédula de Extranjería"),
            QStringLiteral("Pasaporte")};
}

// Labels are matched whole, accents included, so they must stay identical to those in
// documentTypeLabels; a label changed only there would fall through to "CC".
QString LoginPageForm::documentTypeCode(const QString &label) {
    if (label == QStringLiteral("Cédula de Extranjería")) {
        return QStringLiteral("CE");
    }
    if (label == QStringLiteral("Pasaporte")) {
        return QStringLiteral("PP");
    }
    return QStringLiteral("CC");
}

bool LoginPageForm::isButtonEnabled(const AuthState &state) const {
    return !organizationId.isEmpty() && !documentTypeLabel.isEmpty() && !documentNumber.isEmpty() &&
           !state.isLoading() && !state.isAuthenticated();
}

QString LoginPageForm::buttonLabel(const AuthState &state) {
    if (state.isLoading()) {
        return QStringLiteral("Cargando...");
    }
    if (state.isAuthenticated()) {
        return QStringLiteral("✅ Usuario Autenticado");
    }
    return QStringLiteral("Iniciar Sesión");
}

} // namespace movola

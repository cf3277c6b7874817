#pragma once

#include "core/session/auth_state.h"

#include <QString>
#include <QStringList>

namespace movola {

// The older single-form login page's values and rules, apart from its widgets.
class LoginPageForm {
public:
    // The drop-down's labels, in order.
    static QStringList documentTypeLabels();
    // "Cédula de Ciudadanía" -> "CC", "Cédula de Extranjería" -> "CE", "Pasaporte" -> "PP",
    // anything else -> "CC".
    static QString documentTypeCode(const QString &label);

    QString organizationId;
    QString documentTypeLabel;
    QString documentNumber;
    bool documentTypeChosen = false;

    // All three values given, no login running, not yet authenticated.
    bool isButtonEnabled(const AuthState &state) const;
    // "Cargando..." while a login runs, "✅ Usuario Autenticado" once authenticated, else "Iniciar Sesión".
    static QString buttonLabel(const AuthState &state);
};

} // namespace movola

#pragma once

#include "core/backend/directory/document_type.h"
#include "core/backend/directory/organization.h"

#include <QList>
#include <QString>

#include <optional>

namespace movola {

// The steps of the login screen, in pager order: step n is page n.
enum class LoginStep { documentType = 0, documentNumber = 1, selectOrg = 2 };

// What the login screen's form holds and the rules that enable its buttons, apart from any widget:
// the step, the chosen document type (its code), the typed number and the chosen organisation.
class LoginForm {
public:
    static constexpr int kMinimumDocumentNumberLength = 6;

    LoginStep step() const { return _step; }
    int page() const { return static_cast<int>(_step); }
    void setStep(LoginStep step) { _step = step; }

    const std::optional<QString> &selectedDocumentType() const { return _selectedDocumentType; }
    const std::optional<QString> &selectedOrganizationId() const { return _selectedOrganizationId; }
    void chooseDocumentType(const QString &code) { _selectedDocumentType = code; }
    void selectOrganization(const QString &id) { _selectedOrganizationId = id; }

    QString documentNumber() const { return _documentNumber; }
    QString trimmedDocumentNumber() const { return _documentNumber.trimmed(); }
    void setDocumentNumber(const QString &text) { _documentNumber = text; }

    // "Continuar" (and Enter in the number field): the trimmed number has at least six characters.
    bool canContinue() const;
    // "Elegir": an organisation of the list on screen is chosen. A choice left from an earlier
    // lookup whose list no longer holds it does not count, so a login never goes to an organisation
    // the person cannot see.
    bool canChoose(const QList<Organization> &shown) const;

    // The step before the current one, or none on the first step.
    std::optional<LoginStep> previousStep() const;

    // Back to the first step with nothing chosen and the number emptied.
    void reset();

    // The description of the chosen document type for the number step's subtitle: none unless the
    // list holds the chosen code with a non-empty description.
    std::optional<QString> documentTypeDescription(const QList<DocumentType> &types) const;

private:
    LoginStep _step = LoginStep::documentType;
    QString _documentNumber;
    std::optional<QString> _selectedDocumentType;
    std::optional<QString> _selectedOrganizationId;
};

} // namespace movola

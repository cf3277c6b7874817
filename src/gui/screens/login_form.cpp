/*
 * Answers what the login may do next from the step, the choices and the number it holds. The lists
 * are passed in by the caller on each question and not kept, so an answer is as fresh as the list
 * given.
 */
#include "gui/screens/login_form.h"

#include <algorithm>

namespace movola {

bool LoginForm::canContinue() const {
    // Only outer spaces are dropped: "12345 " counts as five characters and is refused, while "12
    // 345" counts as six and passes.
    return trimmedDocumentNumber().size() >= kMinimumDocumentNumberLength;
}

bool LoginForm::canChoose(const QList<Organization> &shown) const {
    if (!_selectedOrganizationId) {
        return false;
    }
    return std::any_of(shown.begin(), shown.end(), [this](const Organization &organization) {
        return organization.id == *_selectedOrganizationId;
    });
}

std::optional<LoginStep> LoginForm::previousStep() const {
    switch (_step) {
    case LoginStep::selectOrg:
        return LoginStep::documentNumber;
    case LoginStep::documentNumber:
        return LoginStep::documentType;
    case LoginStep::documentType:
        break;
    }
    return std::nullopt;
}

void LoginForm::reset() {
    _step = LoginStep::documentType;
    _selectedDocumentType.reset();
    _selectedOrganizationId.reset();
    _documentNumber.clear();
}

std::optional<QString> LoginForm::documentTypeDescription(const QList<DocumentType> &types) const {
    if (!_selectedDocumentType) {
        return std::nullopt;
    }
    for (const DocumentType &type : types) {
        if (type.name == *_selectedDocumentType) {
            // The first entry with the chosen code decides, even if its description is empty and a
            // later one has text.
            return type.description.isEmpty() ? std::nullopt : std::optional<QString>(type.description);
        }
    }
    return std::nullopt;
}

} // namespace movola

#pragma once

#include "core/backend/directory/oauth2_token_response.h"
#include "core/backend/directory/organization_service.h"
#include "core/backend/directory/organizations_state.h"
#include "core/platform/cached_async_value.h"

#include <QObject>

namespace movola {

// The organisations of the person typed on the login screen. The lookup uses the bootstrap token
// that the splash screen obtained; it never fetches one itself. Failures end up in the state's
// error, never thrown.
class OrganizationsNotifier : public QObject {
    Q_OBJECT
public:
    OrganizationsNotifier(OrganizationService &service, CachedAsyncValue<OAuth2TokenResponse> &initialToken,
                          QObject *parent = nullptr);

    const OrganizationsState &state() const { return _state; }

    // Starts with the state loading (list and error unchanged); ends not loading with the new
    // list, or with the cleaned failure and the previous list. Never fails.
    QCoro::Task<> loadOrganizations(QString documentNumber, QString documentType);
    // Back to the initial state: empty list, not loading, no error.
    void clearOrganizations();

Q_SIGNALS:
    void stateChanged(const movola::OrganizationsState &previous, const movola::OrganizationsState &next);

private:
    void setState(OrganizationsState next);

    OrganizationService &_service;
    CachedAsyncValue<OAuth2TokenResponse> &_initialToken;
    OrganizationsState _state;
};

} // namespace movola

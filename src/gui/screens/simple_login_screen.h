#pragma once

#include "gui/screens/login_form.h"
#include "gui/screens/session_expired_prompt.h"

#include <QWidget>

#include <functional>

#include <QCoro/QCoroTask>

namespace movola {

class AppContainer;
class AppRouter;
class AuthNotifier;
class AuthState;
class DocumentNumberStep;
class DocumentTypeStep;
class DocumentTypesProvider;
class OrganizationStep;
class OrganizationsNotifier;
class OrganizationsState;
class SlidingPager;
class WindowService;

// The three-step login: document type, document number, organisation; then the login through the
// authentication state, and the main route on success. Failures are shown in the error dialog.
class SimpleLoginScreen final : public QWidget {
    Q_OBJECT
public:
    SimpleLoginScreen(AppContainer &container, AppRouter &router, WindowService &windowService,
                      QWidget *parent = nullptr);

    const LoginForm &form() const { return _form; }
    bool isShowingSessionExpiredDialog() const { return _sessionExpired.isShowing(); }
    SlidingPager *pager() const { return _pager; }
    DocumentTypeStep *documentTypeStep() const { return _typeStep; }
    DocumentNumberStep *documentNumberStep() const { return _numberStep; }
    OrganizationStep *organizationStep() const { return _orgStep; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // One build: registers the page, then brings every step up to date.
    void build();
    void renderDocumentTypes();
    void renderDocumentNumber();
    void renderOrganizations();
    void moveTo(LoginStep step);

    void onDocumentTypeChosen(const QString &code);
    void onNumberEdited(const QString &text);
    void onAuthStateChanged(const AuthState &previous, const AuthState &next);

    void nextStep();
    void previousStep();
    void resetForm();
    // The follow-up of the failure dialogs: clears the authentication error.
    std::function<void()> clearAuthError();

    QCoro::Task<> _loadOrganizations();
    QCoro::Task<> _performLogin();
    QCoro::Task<> _showSessionExpiredDialog();
    QCoro::Task<> _showLookupError(QString error);

    AppContainer &_container;
    AppRouter &_router;
    WindowService &_windowService;
    AuthNotifier &_auth;
    DocumentTypesProvider &_documentTypes;
    OrganizationsNotifier &_organizations;

    LoginForm _form;
    SessionExpiredPrompt _sessionExpired;
    bool _showingLookupError = false;
    bool _firstShow = true;

    SlidingPager *_pager;
    DocumentTypeStep *_typeStep;
    DocumentNumberStep *_numberStep;
    OrganizationStep *_orgStep;
};

} // namespace movola

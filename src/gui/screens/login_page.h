#pragma once

#include "gui/screens/login_page_form.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <QFrame>

namespace movola {

class AppContainer;
class AppRouter;
class AuthNotifier;
class CustomButton;
class CustomInput;
class WindowService;

// The older single-form login page: organisation id, document type (three fixed labels) and
// number, built from the shared input and button. Nothing in the program navigates to it.
class LoginPage final : public QWidget {
    Q_OBJECT
public:
    LoginPage(AppContainer &container, AppRouter &router, WindowService &windowService, QWidget *parent = nullptr);

    const LoginPageForm &form() const { return _form; }
    CustomInput *organizationInput() const { return _organization; }
    CustomInput *documentTypeInput() const { return _documentType; }
    CustomInput *documentNumberInput() const { return _documentNumber; }
    CustomButton *button() const { return _button; }
    QWidget *successBox() const { return _success; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void onAuthStateChanged(const AuthState &previous, const AuthState &next);
    QCoro::Task<> _login();

    AppContainer &_container;
    AppRouter &_router;
    WindowService &_windowService;
    AuthNotifier &_auth;
    LoginPageForm _form;
    bool _leaving = false;

    CustomInput *_organization;
    CustomInput *_documentType;
    CustomInput *_documentNumber;
    CustomButton *_button;
    QFrame *_success;
};

} // namespace movola

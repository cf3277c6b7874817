/*
 * Collects an organisation, a document type and a number, and logs in with them. Each edit is
 * written to _form and followed by build(), and so is each change of the authentication state, so
 * what is visible is derived in one place. The button starts _login(), which clears the stored web
 * session and then asks the notifier to log in. The outcome returns through stateChanged, and an
 * authenticated state with a user makes the router replace this page.
 */
#include "gui/screens/login_page.h"

#include "core/breakwindow/webview_manager.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/console.h"
#include "core/platform/exception_message.h"
#include "core/session/auth_notifier.h"
#include "gui/shell/after_next_frame.h"
#include "gui/shell/app_container.h"
#include "gui/shell/app_router.h"
#include "gui/shell/app_theme.h"
#include "gui/shell/window_service.h"
#include "gui/widgets/custom_button.h"
#include "gui/widgets/custom_input.h"
#include "gui/widgets/norvane_logo.h"
#include "gui/widgets/svg_icon.h"
#include "gui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace movola {

namespace {

// Shared by the border, icon and text of the success notice and by the button once the user is
// authenticated.
const QColor kSuccessGreen(0x2E, 0x7D, 0x32);

} // namespace

LoginPage::LoginPage(AppContainer &container, AppRouter &router, WindowService &windowService, QWidget *parent)
    : QWidget(parent), _container(container), _router(router), _windowService(windowService),
      _auth(container.authProvider()) {
    setObjectName(QStringLiteral("loginPage"));
    const AppTheme &theme = AppTheme::lightTheme();
    // In the gradient below, the stops at 0.32 and 0.3201 lie so close together that the colours
    // meet in a hard edge: on a page 1000 pixels high the band ends at about 320.
    setAutoFillBackground(true);
    // The white wordmark sits on the seed colour's band at the top of the page.
    setStyleSheet(QStringLiteral("QWidget#loginPage { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                                 " stop:0 %1, stop:0.32 %1, stop:0.3201 %2, stop:1 %2); }"
                                 "QFrame#loginPageCard { background: white; border-radius: 24px; }"
                                 "QFrame#loginSuccess { background: %3; border: 1px solid %4; border-radius: 12px; }")
                      .arg(AppTheme::seed().name(), theme.color(ColorRole::SurfaceContainerLow).name(),
                           QColor(0xE8, 0xF5, 0xE9).name(), kSuccessGreen.name()));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The scroll area and its content are transparent so that the gradient painted by the page
    // shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(24);
    layout->addWidget(new NorvaneLogo(QSize(120, 29), content), 0, Qt::AlignHCenter);

    auto *card = new QFrame(content);
    card->setObjectName(QStringLiteral("loginPageCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(40, 32, 40, 32);
    cardLayout->setSpacing(20);
    cardLayout->addWidget(textLabel(QStringLiteral("Iniciar Sesión"), TextStyle::HeadlineSmall, card,
                                    theme.color(ColorRole::OnSurface), Qt::AlignCenter));

    _organization = new CustomInput(
        QStringLiteral("Organization ID"), QStringLiteral("Ingresa tu Organization ID"), CustomInput::InputType::text,
        {},
        [this](const QString &text) {
            _form.organizationId = text;
            build();
        },
        card);
    _documentType = new CustomInput(
        QStringLiteral("Tipo de Documento"), QStringLiteral("Selecciona el tipo de documento"),
        CustomInput::InputType::dropdown, LoginPageForm::documentTypeLabels(),
        [this](const QString &label) {
            _form.documentTypeLabel = label;
            // Set on the first choice and not cleared by later ones, so the number field stays
            // visible once build() has revealed it.
            _form.documentTypeChosen = true;
            build();
        },
        card);
    _documentNumber = new CustomInput(
        QStringLiteral("Número de Documento"), QStringLiteral("Ingresa tu número de documento"),
        CustomInput::InputType::text, {},
        [this](const QString &text) {
            _form.documentNumber = text;
            build();
        },
        card);
    _button = new CustomButton(QStringLiteral("Iniciar Sesión"), theme.color(ColorRole::Primary), {}, card);

    _success = new QFrame(card);
    _success->setObjectName(QStringLiteral("loginSuccess"));
    _success->setFixedWidth(CustomButton::kWidth);
    auto *successLayout = new QHBoxLayout(_success);
    successLayout->setContentsMargins(16, 12, 16, 12);
    successLayout->addWidget(
        new SvgIcon(QStringLiteral(":/assets/svg/icons/check_circle.svg"), QSize(24, 24), kSuccessGreen, _success));
    successLayout->addWidget(textLabel(QStringLiteral("¡Login exitoso! Usuario autenticado correctamente."),
                                       TextStyle::BodyMedium, _success, kSuccessGreen),
                             1);

    // The casts give the braced list a single element type; pointers to different classes would
    // not let the loop deduce one.
    for (QWidget *w :
         {static_cast<QWidget *>(_organization), static_cast<QWidget *>(_documentType),
          static_cast<QWidget *>(_documentNumber), static_cast<QWidget *>(_button), static_cast<QWidget *>(_success)}) {
        cardLayout->addWidget(w, 0, Qt::AlignHCenter);
    }
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setTabOrder(_organization->field(), _documentType->field());
    // The number field is in the chain although it may be hidden, since Qt passes over hidden
    // widgets when Tab is pressed.
    setTabOrder(_documentType->field(), _documentNumber->field());
    setTabOrder(_documentNumber->field(), _button);
    // Enter goes through the button and not straight to _login(), so both ways of submitting
    // follow the handler that build() last set.
    connect(_documentNumber->lineEdit(), &QLineEdit::returnPressed, _button, [this] {
        if (_button->isEnabled()) {
            _button->click();
        }
    });

    connect(&_auth, &AuthNotifier::stateChanged, this, &LoginPage::onAuthStateChanged);
    // Comes last because build() touches the inputs, the button and the success notice, which must
    // all exist by then.
    build();
}

void LoginPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Repeated on each show, so the page is set as the context again after having been hidden.
    _windowService.setContext(this, &_container);
}

// Brings the existing widgets in line with _form and the authentication state. It creates no
// widgets, so it can be called after any change and as often as needed.
void LoginPage::build() {
    Console::line(QStringLiteral("🔍 [LoginPage] Construyendo widget..."));
    const AuthState &state = _auth.state();
    if (state.error()) {
        Console::line(QStringLiteral("❌ [LoginPage] Error de autenticación: ") + *state.error());
    }
    _documentNumber->setVisible(_form.documentTypeChosen);
    _button->setLabel(LoginPageForm::buttonLabel(state));
    _button->setColor(state.isAuthenticated() ? kSuccessGreen : AppTheme::lightTheme().color(ColorRole::Primary));
    if (_form.isButtonEnabled(state)) {
        // A button callback cannot await anything, so the coroutine is started detached and its
        // result reaches the page through the notifier's state.
        _button->setOnPressed([this] { spawnDetached(_login()); });
    } else {
        // Replaces the handler set earlier, so a form that is no longer complete does not keep the
        // one that starts a login.
        _button->setOnPressed({});
    }
    _success->setVisible(state.isAuthenticated());
}

void LoginPage::onAuthStateChanged(const AuthState &, const AuthState &next) {
    // The widgets are updated before leaving, so the success notice and the green button are
    // already set when the next frame is drawn.
    build();
    if (next.isAuthenticated() && next.user() && !_leaving) {
        // Set before the callback is scheduled, so a second authenticated state arriving ahead of
        // the next frame does not schedule another replacement.
        _leaving = true;
        Console::line(QStringLiteral("✅ [LoginPage] Usuario autenticado, navegando a MainApp..."));
        // The callback captures the router and not the page, so nothing in it depends on the page
        // still existing once replace() has run.
        AppRouter *router = &_router;
        afterNextFrame(this, [router] {
            // A failed navigation is logged here and goes no further, so the exception does not
            // escape into the code that runs the frame callback.
            try {
                router->replace(QStringLiteral("/"));
            } catch (...) {
                Console::line(QStringLiteral("⚠️ [LoginPage] No se pudo navegar a MainApp: ") +
                              exceptionMessage(std::current_exception()));
            }
        });
    }
}

QCoro::Task<> LoginPage::_login() {
    Console::line(QStringLiteral("🔍 [LoginPage] Iniciando login..."));
    // These three values are copied before the first wait, so edits made while the session data is
    // being cleared do not change what is sent.
    const QString number = _form.documentNumber.trimmed();
    const QString code = LoginPageForm::documentTypeCode(_form.documentTypeLabel);
    const QString organizationId = _form.organizationId.trimmed();
    // Fetched before the first wait so that the code after it uses locals only. The coroutine is
    // detached and the page may be destroyed meanwhile; the notifier has to outlive it.
    AuthNotifier *auth = &_auth;
    // Clearing is awaited before login() starts, so it cannot wipe data belonging to the new
    // session. If it throws, no login is attempted.
    auto clearing = _container.webviewManagerProvider().clearPersistentSessionData();
    co_await clearing;
    auto loggingIn = auth->login(number, code, organizationId);
    co_await loggingIn;
}

} // namespace movola

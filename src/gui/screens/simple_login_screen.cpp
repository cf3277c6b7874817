/*
 * Runs a login in three steps: document type, document number, organisation. Signals from the
 * steps change the form, the render methods copy the form and the providers' states back into the
 * steps, and moveTo slides the pager. A change in the document types or the organisations redraws
 * every step through build. The lookup, the login and the dialogs are coroutines started detached;
 * the screen may be gone after a wait, so they check a QPointer before touching its members again.
 * The lookup runs while step 2 is showing, and step 3 then presents its outcome.
 */
#include "gui/screens/simple_login_screen.h"

#include "core/backend/directory/document_types_provider.h"
#include "core/backend/directory/organizations_notifier.h"
#include "core/backend/thrown_value.h"
#include "core/breakwindow/webview_manager.h"
#include "core/observability/observability_log_context.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/console.h"
#include "core/platform/exception_message.h"
#include "core/session/auth_notifier.h"
#include "gui/dialogs/error_dialog.h"
#include "gui/screens/blocking_loader.h"
#include "gui/screens/document_number_step.h"
#include "gui/screens/document_type_step.h"
#include "gui/screens/organization_step.h"
#include "gui/screens/screen_mount.h"
#include "gui/screens/sliding_pager.h"
#include "gui/shell/after_next_frame.h"
#include "gui/shell/app_container.h"
#include "gui/shell/app_localizations.h"
#include "gui/shell/app_router.h"
#include "gui/shell/app_theme.h"
#include "gui/shell/window_service.h"
#include "gui/widgets/svg_icon.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace movola {

namespace {

QString orNull(const std::optional<QString> &text) {
    return text.value_or(QStringLiteral("null"));
}

} // namespace

SimpleLoginScreen::SimpleLoginScreen(AppContainer &container, AppRouter &router, WindowService &windowService,
                                     QWidget *parent)
    : QWidget(parent), _container(container), _router(router), _windowService(windowService),
      _auth(container.authProvider()), _documentTypes(container.documentTypesProvider()),
      _organizations(container.organizationsNotifierProvider()) {
    Console::line(QStringLiteral("✅ [SimpleLoginScreen] Screen inicializado"));
    setObjectName(QStringLiteral("simpleLoginScreen"));
    const AppTheme &theme = AppTheme::lightTheme();
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("QWidget#simpleLoginScreen { background: %1; }"
                                 "QFrame#loginCard { background: %2; border-radius: 28px; }")
                      .arg(theme.color(ColorRole::SurfaceContainerLow).name(),
                           theme.color(ColorRole::SurfaceContainerLowest).name()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 32);
    auto *logo = new SvgIcon(QStringLiteral(":/assets/svg/logo.svg"), QSize(168, 40), QColor(), this);
    logo->setAccessibleName(QStringLiteral("Norvane"));
    layout->addWidget(logo, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setMinimumWidth(360);
    card->setMaximumWidth(560);
    // Between 360 and 560 pixels wide, and no taller than its content asks for.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(40, 36, 40, 32);
    _pager = new SlidingPager(card);
    _pager->setObjectName(QStringLiteral("loginPager"));
    _pager->setMinimumHeight(380);
    _typeStep = new DocumentTypeStep();
    _numberStep = new DocumentNumberStep();
    _orgStep = new OrganizationStep();
    // The order fixes the page numbers that the pageSettled handler relies on: 0 for the type, 1
    // for the number, 2 for the organisation.
    _pager->addPage(_typeStep);
    _pager->addPage(_numberStep);
    _pager->addPage(_orgStep);
    cardLayout->addWidget(_pager);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    // Together with the stretch of 1 above the card, this splits spare height one to two: of 300
    // pixels, 100 go above and 200 below.
    layout->addStretch(2);

    connect(_typeStep, &DocumentTypeStep::documentTypeChosen, this, &SimpleLoginScreen::onDocumentTypeChosen);
    // Nothing is redrawn here; the screen follows the list's changed signal, connected below.
    connect(_typeStep, &DocumentTypeStep::retryRequested, this, [this] { _documentTypes.invalidate(); });
    connect(_numberStep, &DocumentNumberStep::numberEdited, this, &SimpleLoginScreen::onNumberEdited);
    connect(_numberStep, &DocumentNumberStep::backRequested, this, &SimpleLoginScreen::previousStep);
    connect(_numberStep, &DocumentNumberStep::continueRequested, this, &SimpleLoginScreen::nextStep);
    connect(_orgStep, &OrganizationStep::organizationSelected, this, [this](const QString &id) {
        _form.selectOrganization(id);
        renderOrganizations();
    });
    connect(_orgStep, &OrganizationStep::backRequested, this, &SimpleLoginScreen::previousStep);
    connect(_orgStep, &OrganizationStep::backToStartRequested, this, &SimpleLoginScreen::resetForm);
    connect(_orgStep, &OrganizationStep::chooseRequested, this, &SimpleLoginScreen::nextStep);
    connect(_pager, &SlidingPager::pageSettled, this, [this](int index) {
        // The keyboard follows the pager: the number field on arrival at step 2.
        QWidget *target = index == 0   ? _typeStep->firstField()
                          : index == 1 ? static_cast<QWidget *>(_numberStep->numberField())
                                       : _orgStep->firstField();
        // Step 3 gives null while it is searching or processing a failure; the focus then stays
        // where it was.
        if (target) {
            target->setFocus(Qt::OtherFocusReason);
        }
    });

    // Either of these two changes redraws all three steps. An auth change does not; it is watched
    // for the expiry dialog.
    connect(&_documentTypes, &CachedAsyncValueBase::changed, this, &SimpleLoginScreen::build);
    connect(&_organizations, &OrganizationsNotifier::stateChanged, this, &SimpleLoginScreen::build);
    connect(&_auth, &AuthNotifier::stateChanged, this, &SimpleLoginScreen::onAuthStateChanged);

    build();
    // An expiry from before this screen existed sends it no signal, so the state is checked once
    // here. The check waits for a frame because the dialog is refused until the screen is shown
    // inside its window.
    afterNextFrame(this, [this] {
        if (SessionExpiredPrompt::isExpiry(_auth.state())) {
            spawnDetached(_showSessionExpiredDialog());
        }
    });
}

// Only the first show redraws and places the focus; going back to a hidden screen leaves both as
// they were.
void SimpleLoginScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_firstShow) {
        _firstShow = false;
        build();
        if (QWidget *first = _typeStep->firstField()) {
            first->setFocus(Qt::OtherFocusReason);
        }
    }
}

void SimpleLoginScreen::build() {
    _windowService.setContext(this, &_container);
    renderDocumentTypes();
    renderDocumentNumber();
    renderOrganizations();
}

void SimpleLoginScreen::renderDocumentTypes() {
    // Read before the step renders, so that a focus change caused by the render itself is not
    // taken for the person having moved elsewhere. Focus on a widget outside this step is left
    // alone.
    QWidget *focused = window()->focusWidget();
    const bool focusFree = !focused || focused == this || _typeStep->isAncestorOf(focused);
    _typeStep->render(_documentTypes.snapshot(), _form.selectedDocumentType());
    // The keyboard lands on the drop-down (or the retry) as soon as the list has arrived.
    if (focusFree && isVisible() && _form.step() == LoginStep::documentType && _typeStep->firstField()) {
        _typeStep->firstField()->setFocus(Qt::OtherFocusReason);
    }
}

void SimpleLoginScreen::renderDocumentNumber() {
    const auto &types = _documentTypes.peek();
    // The description is looked up in the loaded types, so the step has no subtitle until they
    // arrive.
    _numberStep->setSubtitle(types.hasValue() ? _form.documentTypeDescription(*types.value) : std::nullopt);
    _numberStep->setNumber(_form.documentNumber());
    _numberStep->setCanContinue(_form.canContinue());
}

// Besides drawing step 3 this starts the dialog for a failed lookup, but only at that step. An
// error that arrives while step 2 is showing therefore waits until moveTo enters step 3 and
// renders again.
void SimpleLoginScreen::renderOrganizations() {
    const OrganizationsState &state = _organizations.state();
    _orgStep->render(state, _form.selectedOrganizationId(), _form.canChoose(state.organizations()));
    if (_form.step() == LoginStep::selectOrg && state.error() && !_showingLookupError) {
        // Set now and not when the dialog opens: several renders can come before the next frame,
        // and each would queue a dialog of its own.
        _showingLookupError = true;
        // Copied, because the state may have been cleared by the time the frame has passed.
        const QString error = *state.error();
        afterNextFrame(this, [this, error] { spawnDetached(_showLookupError(error)); });
    }
}

// The step must be set before the render, which reads it: entering step 3 with a stored error
// opens the dialog, while leaving step 3 with that error still stored does not open it again.
void SimpleLoginScreen::moveTo(LoginStep step) {
    _form.setStep(step);
    renderOrganizations();
    _pager->animateToPage(_form.page());
}

void SimpleLoginScreen::onDocumentTypeChosen(const QString &code) {
    _form.chooseDocumentType(code);
    renderDocumentNumber();
    // Choosing a type moves on by itself, but only from step 1; a choice reported at another step
    // must not push the form one further.
    if (_form.step() == LoginStep::documentType) {
        nextStep();
    }
}

// The found organisations and any errors belong to the old number, so they are dropped. The form
// takes the new text first: clearing can trigger build, which would otherwise write the old number
// back into the field being edited.
void SimpleLoginScreen::onNumberEdited(const QString &text) {
    _form.setDocumentNumber(text);
    _organizations.clearOrganizations();
    _auth.clearError();
    renderDocumentNumber();
}

void SimpleLoginScreen::onAuthStateChanged(const AuthState &previous, const AuthState &next) {
    if (SessionExpiredPrompt::opensFor(previous, next)) {
        spawnDetached(_showSessionExpiredDialog());
    }
}

// What the continue and choose buttons lead to. Step 1 moves at once, step 2 starts the lookup,
// which itself moves to step 3 when it is done, and step 3 starts the login.
void SimpleLoginScreen::nextStep() {
    switch (_form.step()) {
    case LoginStep::documentType:
        moveTo(LoginStep::documentNumber);
        break;
    case LoginStep::documentNumber:
        if (_form.canContinue()) {
            spawnDetached(_loadOrganizations());
        }
        break;
    case LoginStep::selectOrg:
        spawnDetached(_performLogin());
        break;
    }
}

// Does nothing when the form names no earlier step.
void SimpleLoginScreen::previousStep() {
    if (const std::optional<LoginStep> previous = _form.previousStep()) {
        moveTo(*previous);
    }
}

// moveTo renders the organisation step, so only the other two are rendered here.
void SimpleLoginScreen::resetForm() {
    _form.reset();
    renderDocumentTypes();
    renderDocumentNumber();
    moveTo(LoginStep::documentType);
}

QCoro::Task<> SimpleLoginScreen::_loadOrganizations() {
    if (!_form.selectedDocumentType()) {
        co_return;
    }
    // Everything the lookup needs is read before the wait, and this pointer turns null if the
    // screen is destroyed during it.
    QPointer<SimpleLoginScreen> self(this);
    const QString number = _form.trimmedDocumentNumber();
    const QString type = *_form.selectedDocumentType();
    _organizations.clearOrganizations();
    _auth.clearError();
    OrganizationsNotifier *organizations = &_organizations;
    // Tasks are named before they are awaited: the compiler mishandles temporaries inside co_await.
    std::function<QCoro::Task<>()> load = [organizations, number, type] {
        return organizations->loadOrganizations(number, type);
    };
    auto loading = BlockingLoader::run(this, _container.clock(), std::move(load));
    co_await loading;
    if (!self) {
        co_return;
    }
    // Found, none or failed: step 3 shows the outcome.
    moveTo(LoginStep::selectOrg);
}

// Needs both an organisation and a document type; without either it logs the gap and ends with no
// dialog. A login can fail in two ways, by throwing or by leaving an error in the auth state, and
// both lead to an error dialog.
QCoro::Task<> SimpleLoginScreen::_performLogin() {
    const std::optional<QString> organizationId = _form.selectedOrganizationId();
    const std::optional<QString> documentType = _form.selectedDocumentType();
    if (!organizationId || !documentType) {
        Console::line(QStringLiteral("⚠️ [SimpleLogin] Falta seleccionar organización o tipo. orgId=") +
                      orNull(organizationId) + QStringLiteral(", docType=") + orNull(documentType));
        co_return;
    }
    QPointer<SimpleLoginScreen> self(this);
    const QString number = _form.trimmedDocumentNumber();
    WebviewManager *webview = &_container.webviewManagerProvider();
    AuthNotifier *auth = &_auth;
    const QString id = *organizationId;
    const QString type = *documentType;

    std::exception_ptr failure;
    try {
        // The stored web session is cleared before the login starts, and a failure there stops the
        // login. The captures of a coroutine lambda live in the function object and not in the
        // coroutine, so whoever runs it must keep that object until the task has finished.
        std::function<QCoro::Task<>()> login = [webview, auth, number, id, type]() -> QCoro::Task<> {
            auto clearing = webview->clearPersistentSessionData();
            co_await clearing;
            // A national identity number belongs in no log: only its last four digits are printed.
            Console::line(QStringLiteral("🔐 [SimpleLogin] Llamando a authProvider.login orgId=") + id +
                          QStringLiteral(", docType=") + type + QStringLiteral(", docNumber=") +
                          ObservabilityLogContext::maskedDocumentNumber(number));
            auto loggingIn = auth->login(number, type, id);
            co_await loggingIn;
        };
        auto running = BlockingLoader::run(this, _container.clock(), std::move(login));
        co_await running;
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch block, and the error
        // dialog has to be awaited.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    const std::function<void()> clearError = clearAuthError();
    if (failure) {
        const QString text = ThrownValue::textForm(failure);
        Console::line(QStringLiteral("🔍 [SimpleLogin] Error capturado en catch: ") + text);
        // Takes off the leading type name for the person, so "Exception: No network" is shown as
        // "No network"; the log line above keeps the full text.
        const QString prefix = QStringLiteral("Exception: ");
        auto showing = ErrorDialog::show(this, text.startsWith(prefix) ? text.mid(prefix.size()) : text, clearError);
        co_await showing;
        co_return;
    }
    if (_auth.state().isAuthenticated()) {
        Console::line(QStringLiteral("✅ [Login] Autenticación exitosa, navegando a MainApp"));
        try {
            // Replacing the route can take this screen away, so nothing after it uses a member. A
            // failed navigation is only logged, and no dialog opens.
            _router.replace(QStringLiteral("/"));
        } catch (...) {
            Console::line(QStringLiteral("⚠️ [SimpleLogin] No se pudo navegar a MainApp: ") +
                          exceptionMessage(std::current_exception()));
        }
        co_return;
    }
    if (const std::optional<QString> error = _auth.state().error()) {
        Console::line(QStringLiteral("🔍 [SimpleLogin] Error del authState: ") + *error);
        // The person stays on step 3 and can choose again.
        auto showing = ErrorDialog::show(this, *error, clearError);
        co_await showing;
    }
}

std::function<void()> SimpleLoginScreen::clearAuthError() {
    // The dialog sits on the window and may outlive this screen; it touches the holder only while it exists.
    return [auth = QPointer<AuthNotifier>(&_auth)] {
        if (auth) {
            auth->clearError();
        }
    };
}

// Reached from the first-frame check and from onAuthStateChanged, which can both see the same
// expiry, so an open dialog turns the second call away. A screen that is not shown inside its
// window opens none.
QCoro::Task<> SimpleLoginScreen::_showSessionExpiredDialog() {
    if (_sessionExpired.isShowing() || !isMounted(this)) {
        co_return;
    }
    // Its result needs no check: isShowing was false just above and there is no wait in between.
    _sessionExpired.begin();
    QPointer<SimpleLoginScreen> self(this);
    auto showing = ErrorDialog::show(this, QString::fromUtf8(AuthState::kSessionExpiredMessage), clearAuthError());
    co_await showing;
    if (self) {
        _sessionExpired.end();
    }
}

// Takes the text by value, since the coroutine outlives the callback that started it.
QCoro::Task<> SimpleLoginScreen::_showLookupError(QString error) {
    QPointer<SimpleLoginScreen> self(this);
    if (!isMounted(this)) {
        // Released here too, or no later render could open the dialog again.
        _showingLookupError = false;
        co_return;
    }
    bool confirmed = false;
    // The callback writes to a local of this coroutine, which stays valid while the coroutine is
    // suspended on the dialog; it must therefore run before the wait ends. Confirming clears the
    // stored error and goes back to the number.
    auto showing = ErrorDialog::show(
        this, error,
        [self, &confirmed] {
            confirmed = true;
            if (self) {
                self->_organizations.clearOrganizations();
                self->previousStep();
            }
        },
        AppLocalizations::pick(QStringLiteral("Usuario No registrado"), QStringLiteral("User not found")));
    co_await showing;
    if (!self) {
        co_return;
    }
    _showingLookupError = false;
    // Closed by a click outside: back to the number all the same, or the step would stay on
    // "Procesando..." with nothing to press. The stored error stays until the number changes.
    if (!confirmed && _form.step() == LoginStep::selectOrg) {
        previousStep();
    }
}

} // namespace movola

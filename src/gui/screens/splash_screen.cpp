/*
 * Shows the state of the initial token and leaves for the login route once the token is there.
 * build() is the single place that turns the token's snapshot into a view: it runs at the end of
 * the constructor, on each change of the token and each time the screen is shown. The retry button
 * does not touch the view itself; it invalidates the token, and the change that follows leads back
 * to build(). Because build() runs repeatedly, the navigation is guarded by a flag.
 */
#include "gui/screens/splash_screen.h"

#include "core/backend/directory/initial_token_provider.h"
#include "core/backend/thrown_value.h"
#include "core/platform/console.h"
#include "core/platform/exception_message.h"
#include "gui/shell/after_next_frame.h"
#include "gui/shell/app_container.h"
#include "gui/shell/app_router.h"
#include "gui/shell/app_theme.h"
#include "gui/shell/window_service.h"
#include "gui/widgets/material_button.h"
#include "gui/widgets/progress_spinner.h"
#include "gui/widgets/svg_icon.h"
#include "gui/widgets/text_label.h"

#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace movola {

SplashScreen::SplashScreen(AppContainer &container, AppRouter &router, WindowService &windowService, QWidget *parent)
    : QWidget(parent), _container(container), _router(router), _windowService(windowService),
      _initialToken(container.initialTokenProvider()) {
    Console::line(QStringLiteral("✅ [SplashScreen] Screen inicializado"));
    setObjectName(QStringLiteral("splashScreen"));
    const AppTheme &theme = AppTheme::lightTheme();
    setAutoFillBackground(true);
    // The selectors carry object names, so the background and the rounded corners apply to the
    // screen and the tile and do not spread to the labels and buttons inside them.
    setStyleSheet(QStringLiteral("QWidget#splashScreen { background: %1; }"
                                 "QFrame#splashTile { background: %2; border-radius: 32px; }")
                      .arg(theme.color(ColorRole::Surface).name(), theme.color(ColorRole::Primary).name()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(0);
    layout->addStretch(1);

    auto *tile = new QFrame(this);
    tile->setObjectName(QStringLiteral("splashTile"));
    tile->setFixedSize(128, 128);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new SvgIcon(QStringLiteral(":/assets/svg/icons/fitness.svg"), QSize(72, 72),
                                      theme.color(ColorRole::OnPrimary), tile),
                          0, Qt::AlignCenter);
    layout->addWidget(tile, 0, Qt::AlignHCenter);
    layout->addSpacing(32);
    layout->addWidget(textLabel(QStringLiteral("Doravu Dezorod"), TextStyle::HeadlineLarge, this,
                                theme.color(ColorRole::OnSurface), Qt::AlignCenter));
    layout->addSpacing(8);
    layout->addWidget(textLabel(QStringLiteral("Brisavel"), TextStyle::TitleLarge, this,
                                theme.color(ColorRole::Primary), Qt::AlignCenter));
    layout->addSpacing(48);

    // The order of insertion matters: build() selects the progress page as index 0 and the failure
    // page as index 1.
    _status = new QStackedWidget(this);
    auto *progress = new QWidget(_status);
    auto *progressLayout = new QVBoxLayout(progress);
    progressLayout->setSpacing(16);
    progressLayout->addWidget(new ProgressSpinner(36, progress), 0, Qt::AlignHCenter);
    _progressText =
        textLabel(QString(), TextStyle::BodyLarge, progress, theme.color(ColorRole::OnSurfaceVariant), Qt::AlignCenter);
    _progressText->setObjectName(QStringLiteral("splashProgressText"));
    progressLayout->addWidget(_progressText);
    progressLayout->addStretch(1);
    _status->addWidget(progress);

    auto *failure = new QWidget(_status);
    auto *failureLayout = new QVBoxLayout(failure);
    failureLayout->setSpacing(12);
    failureLayout->addWidget(new SvgIcon(QStringLiteral(":/assets/svg/icons/error_outline.svg"), QSize(48, 48),
                                         theme.color(ColorRole::Error), failure),
                             0, Qt::AlignHCenter);
    failureLayout->addWidget(textLabel(QStringLiteral("Error de conexión"), TextStyle::TitleLarge, failure,
                                       theme.color(ColorRole::Error), Qt::AlignCenter));
    _errorText =
        textLabel(QString(), TextStyle::BodyMedium, failure, theme.color(ColorRole::OnSurfaceVariant), Qt::AlignCenter);
    _errorText->setObjectName(QStringLiteral("splashErrorText"));
    _errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The column's whole width, centred lines: a wrapped text then gets the height of all its lines
    // (a width cap would pin the label to the left, an alignment would squeeze it to one line).
    failureLayout->addWidget(_errorText);
    failureLayout->addSpacing(8);
    _retry = new MaterialButton(QStringLiteral("Reintentar"), MaterialButton::Kind::filled, QString(), failure);
    _retry->setObjectName(QStringLiteral("splashRetry"));
    _retry->setMinimumWidth(180);
    failureLayout->addWidget(_retry, 0, Qt::AlignHCenter);
    failureLayout->addStretch(1);
    _status->addWidget(failure);
    // Room for either state, so the tile and the titles stay put when the state changes.
    _status->setMinimumHeight(220);
    layout->addWidget(_status);
    layout->addStretch(1);

    // The retry drops the failed token; the watch below starts the request again.
    connect(_retry, &QPushButton::clicked, this, [this] { _initialToken.invalidate(); });
    connect(&_initialToken, &CachedAsyncValueBase::changed, this, &SplashScreen::build);
    // This must stay the last step, because build() uses the stack, both texts and the retry
    // button. It also covers a token that was already there, or had already failed, before the
    // connection above was made.
    build();
}

// Gives the text of the latest failure. build() does not clear it when a retry begins, so view()
// tells whether the failure is the current state.
QString SplashScreen::errorText() const {
    return _errorText->text();
}

// Building again here gives the retry button its focus when the failure arrived while the screen
// was still hidden, since build() sets the focus only on a visible screen.
void SplashScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    build();
}

void SplashScreen::build() {
    _windowService.setContext(this, &_container);
    const auto &token = _initialToken.snapshot();
    // The error is tested first, so a snapshot that carries one shows the failure page whatever
    // isLoading() says.
    if (token.hasError()) {
        _view = View::failed;
        _errorText->setText(ThrownValue::textForm(token.error));
        _status->setCurrentIndex(1);
        // The focus lets the keyboard start the retry at once. The hasFocus() test avoids setting
        // it again on every build.
        if (isVisible() && !_retry->hasFocus()) {
            _retry->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    _status->setCurrentIndex(0);
    if (token.isLoading()) {
        _view = View::connecting;
        _progressText->setText(QStringLiteral("Conectando con el servidor..."));
        return;
    }
    _view = View::initializing;
    _progressText->setText(QStringLiteral("Inicializando..."));
    // The flag is set before the navigation is scheduled and is never reset, so a further token
    // change or show event updates the text but does not schedule a second replace().
    if (_leaving) {
        return;
    }
    _leaving = true;
    AppRouter *router = &_router;
    // Waiting for a frame lets the last text be painted first. The action is tied to this widget
    // and is dropped if the screen is destroyed before it runs. It captures the router alone, so
    // it needs nothing of the screen while the route is being replaced.
    afterNextFrame(this, [router] {
        // The action is called from the Qt event loop, which exceptions must not pass through, so
        // a failed navigation ends here as a console line.
        try {
            router->replace(QStringLiteral("/simple-login"));
        } catch (...) {
            Console::line(QStringLiteral("⚠️ [SplashScreen] No se pudo navegar al inicio de sesión: ") +
                          exceptionMessage(std::current_exception()));
        }
    });
}

} // namespace movola

/*
 * Shows a fixed icon, title and explanation telling the user where a company is chosen. The
 * route's arguments are copied and offered through args(), but the text does not depend on them.
 * Whenever the page is shown it passes itself and the container to the window service.
 */
#include "gui/screens/company_selection_screen.h"

#include "gui/shell/app_localizations.h"
#include "gui/shell/app_theme.h"
#include "gui/shell/window_service.h"
#include "gui/widgets/svg_icon.h"
#include "gui/widgets/text_label.h"

#include <QVBoxLayout>

namespace movola {

// The container and the window service are kept as references and must outlive the widget; the
// arguments may be temporary.
CompanySelectionScreen::CompanySelectionScreen(const CompanySelectionRouteArgs &args, AppContainer &container,
                                               WindowService &windowService, QWidget *parent)
    : QWidget(parent), _args(args), _container(container), _windowService(windowService) {
    setObjectName(QStringLiteral("companySelectionScreen"));
    const AppTheme &theme = AppTheme::lightTheme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(16);
    // This stretch and the equal one at the end share the spare height, which keeps the block
    // centred vertically.
    layout->addStretch(1);
    layout->addWidget(new SvgIcon(QStringLiteral(":/assets/svg/icons/business.svg"), QSize(56, 56),
                                  theme.color(ColorRole::Primary), this),
                      0, Qt::AlignHCenter);
    layout->addWidget(
        textLabel(AppLocalizations::pick(QStringLiteral("Selección de empresa"), QStringLiteral("Company selection")),
                  TextStyle::HeadlineSmall, this, theme.color(ColorRole::OnSurface), Qt::AlignCenter));
    layout->addWidget(
        textLabel(AppLocalizations::pick(
                      QStringLiteral("La empresa se elige en el inicio de sesión, después del número de documento."),
                      QStringLiteral("The company is chosen at login, after the document number.")),
                  TextStyle::BodyLarge, this, theme.color(ColorRole::OnSurfaceVariant), Qt::AlignCenter));
    layout->addStretch(1);
}

void CompanySelectionScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Done on each show and not in the constructor, so a page that was hidden and comes back is
    // set as the context again.
    _windowService.setContext(this, &_container);
}

} // namespace movola

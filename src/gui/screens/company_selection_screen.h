#pragma once

#include <QMetaType>
#include <QString>
#include <QWidget>

namespace movola {

class AppContainer;
class WindowService;

// What the company-selection route is opened with.
struct CompanySelectionRouteArgs {
    QString documentType;
    QString documentNumber;
};

// The company-selection route's screen: a short message. Organisations are chosen on the login
// screen's third step; nothing in the program navigates here.
class CompanySelectionScreen final : public QWidget {
    Q_OBJECT
public:
    CompanySelectionScreen(const CompanySelectionRouteArgs &args, AppContainer &container, WindowService &windowService,
                           QWidget *parent = nullptr);

    const CompanySelectionRouteArgs &args() const { return _args; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    CompanySelectionRouteArgs _args;
    AppContainer &_container;
    WindowService &_windowService;
};

} // namespace movola

Q_DECLARE_METATYPE(movola::CompanySelectionRouteArgs)

#pragma once

#include "core/observability/framework_error_hook.h"

#include <QEvent>
#include <QObject>

namespace movola {

// The application object with a guard around event delivery: an exception escaping an event
// handler becomes a framework error (FrameworkErrorHook) instead of ending the program.
// Use as `EventDeliveryGuard<QApplication> app(argc, argv);`.
template <typename Application> class EventDeliveryGuard : public Application {
public:
    using Application::Application;

    bool notify(QObject *receiver, QEvent *event) override {
        return FrameworkErrorHook::deliverEvent([&] { return Application::notify(receiver, event); }, receiver, event);
    }
};

} // namespace movola

#pragma once

#include "gui/updates/update_flow_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace movola {

// The tray's "Buscar actualización": check (the deferral is not consulted), then the up-to-date
// dialog or the offer, and on "Update now" the installing dialog and the hand-over to the
// installer. Runs inside the window service's tray dialog frame: the main window comes up for
// the dialogs and hides again afterwards if it was hidden. Without a dialog context an available
// update is installed silently.
class UpdateTrayFlow {
public:
    // The tray dialog frame of the window service.
    struct Frame {
        std::function<bool()> wasWindowHiddenBeforeTrayDialog;
        // The main window, shown and ready for a dialog; null when there is no usable context.
        std::function<QCoro::Task<QPointer<QWidget>>()> prepareDialogContext;
        std::function<void(bool wasHidden)> restoreWindowVisibilityAfterTrayDialog;
        // The window service's open flags, kept in step with the dialogs this flow opened.
        bool *checkingDialogOpen = nullptr;
        bool *installingDialogOpen = nullptr;
    };

    UpdateTrayFlow(UpdateFlowContext &flow, Clock &clock, Frame frame)
        : _flow(flow), _clock(clock), _frame(std::move(frame)) {}

    QCoro::Task<> checkForUpdatesFromTray();

    bool checkingDialogOpen() const { return _checking != nullptr; }
    bool installingDialogOpen() const { return _installing != nullptr; }

private:
    // Closes the dialogs this flow marked open.
    void closeOpenDialogs();
    void publishOpenFlags();

    UpdateFlowContext &_flow;
    Clock &_clock;
    Frame _frame;
    QPointer<QWidget> _checking;
    QPointer<QWidget> _installing;
};

} // namespace movola

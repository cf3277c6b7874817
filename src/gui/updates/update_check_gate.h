#pragma once

#include "gui/updates/update_flow_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

namespace movola {

// Wraps the whole routed area and shows it unchanged, so that it outlives every page: a prompt
// answered after the splash gave way to the login screen still downloads, installs, postpones or
// reports its failure. Its only job is the start-up update check: once per process (across
// rebuilds of the gate), after the current frame, it checks, then prompts, or in silent mode
// installs at once when the user is not looking at the program.
class UpdateCheckGate : public QWidget {
    Q_OBJECT
public:
    UpdateCheckGate(UpdateFlowContext &flow, QWidget *child, QWidget *parent = nullptr);

    // The gate is in the interface: the check runs after the current frame, the first time in this
    // process only.
    void start();

    // Whether this process has started its check; tests start a new "process" with reset.
    static bool hasStarted();
    static void resetForTests();

private:
    QCoro::Task<> _runUpdateCheck();
    QCoro::Task<> _runSilentUpdate(UpdateMetadata metadata);
    QCoro::Task<> _performUpdate(UpdateMetadata metadata);
    // The main window is visible or focused: a restart now would interrupt the user.
    bool _isUserBusyForRestart() const;

    UpdateFlowContext &_flow;
    // The installing dialog this gate opened, while it is open.
    QPointer<QWidget> _installing;
};

} // namespace movola

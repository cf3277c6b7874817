#include "gui/updates/update_check_gate.h"

#include "core/backend/thrown_value.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/console.h"
#include "gui/dialogs/update_available_dialog.h"
#include "gui/dialogs/update_checking_dialog.h"
#include "gui/dialogs/update_failed_dialog.h"
#include "gui/dialogs/update_installing_dialog.h"

#include <QTimer>
#include <QVBoxLayout>

namespace movola {

using namespace std::chrono_literals;

namespace {
bool checkStarted = false;
}

UpdateCheckGate::UpdateCheckGate(UpdateFlowContext &flow, QWidget *child, QWidget *parent)
    : QWidget(parent), _flow(flow) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) {
        layout->addWidget(child);
    }
}

void UpdateCheckGate::start() {
    // 1. Once per process, after the current frame.
    if (!checkStarted) {
        checkStarted = true;
        QTimer::singleShot(0, this, [this] { spawnDetached(_runUpdateCheck()); });
    }
}

bool UpdateCheckGate::hasStarted() {
    return checkStarted;
}

void UpdateCheckGate::resetForTests() {
    checkStarted = false;
}

bool UpdateCheckGate::_isUserBusyForRestart() const {
    const QWidget *mainWindow = window();
    return !mainWindow || mainWindow->isVisible() || mainWindow->isActiveWindow();
}

QCoro::Task<> UpdateCheckGate::_runUpdateCheck() {
    // 2. A gate that is gone stops silently after every step.
    QPointer<UpdateCheckGate> self(this);
    UpdateFlowContext &flow = _flow;
    // 3. The check never fails.
    const std::optional<UpdateCheckResult> result = co_await flow.updates.checkForUpdates();
    if (!self || !result) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        const UpdateMetadata &metadata = result->metadata;
        // 4. Postponed for this release.
        if (!flow.deferral.shouldPromptFor(metadata)) {
            Console::line(QStringLiteral("ℹ️ [Updater] Prompt pospuesto para %1.").arg(metadata.versionFull));
            co_return;
        }
        // 5. Silent mode while nobody looks.
        if (AppUpdateService::isSilentMode() && !_isUserBusyForRestart()) {
            co_await _runSilentUpdate(metadata);
            co_return;
        }
        // 6. Ask.
        const UpdateDialogAction action = co_await UpdateAvailableDialog::show(window(), *result);
        if (!self) {
            co_return;
        }
        if (action == UpdateDialogAction::later) {
            flow.deferral.remindLater(metadata);
            Console::line(
                QStringLiteral("ℹ️ [Updater] Recordar luego activado (24h) para %1.").arg(metadata.versionFull));
            co_return;
        }
        co_await _performUpdate(metadata);
    } catch (...) {
        failure = std::current_exception();
    }
    // 7. A failure closes the installing dialog this gate opened and shows what went wrong.
    if (failure && self) {
        if (_installing) {
            UpdateCheckingDialog::close(_installing);
        }
        co_await UpdateFailedDialog::show(window(), ThrownValue::textForm(failure));
    }
}

QCoro::Task<> UpdateCheckGate::_runSilentUpdate(UpdateMetadata metadata) {
    QPointer<UpdateCheckGate> self(this);
    UpdateFlowContext &flow = _flow;
    std::exception_ptr failure;
    try {
        flow.deferral.clearDeferral();
        co_await flow.updates.downloadAndInstall(metadata);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The next start after 4 h tries again; nothing is scheduled in this run.
        try {
            flow.deferral.remindLater(metadata, 4h);
        } catch (...) {
        }
        Console::line(QStringLiteral("⚠️ [Updater] Falló update silencioso. Reintento en 4h: ") +
                      ThrownValue::textForm(failure));
        co_return;
    }
    if (self) {
        flow.closeForInstaller();
    }
}

QCoro::Task<> UpdateCheckGate::_performUpdate(UpdateMetadata metadata) {
    QPointer<UpdateCheckGate> self(this);
    UpdateFlowContext &flow = _flow;
    // 1. A prompted installation leaves no postponement behind.
    flow.deferral.clearDeferral();
    // 2. The installing dialog and what it shows.
    auto progress = std::make_unique<UpdateProgress>(UpdateFlowPresenter::preparingText(UpdateFlowContext::language()));
    spawnDetached(UpdateInstallingDialog::show(window(), progress.get(), &_installing));
    // 3. Download, proof, installer start; a failure reaches the gate with the dialog open.
    co_await flow.presenter.downloadAndInstallWithProgress(UpdateFlowContext::language(), progress.get(), metadata);
    // 4.
    progress.reset();
    if (!self) {
        co_return;
    }
    UpdateCheckingDialog::close(_installing);
    // 5.
    flow.closeForInstaller();
}

} // namespace movola

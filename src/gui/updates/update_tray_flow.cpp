/*
 * Runs one tray-started update check as a single coroutine: it asks the frame for a dialog parent,
 * checks, then reports that nothing is new, offers the release, or installs it unasked.
 * `_checking` and `_installing` are handed by address to the dialogs' show calls, and
 * `publishOpenFlags` copies their state to the frame's flags after a change. Exceptions from the
 * check onwards are kept until the catch block has ended. The paths that reach the installer
 * return early, so the window's visibility is restored only on the others.
 */
#include "gui/updates/update_tray_flow.h"

#include "core/backend/thrown_value.h"
#include "core/observability/platform_error_hook.h"
#include "core/platform/console.h"
#include "gui/dialogs/update_available_dialog.h"
#include "gui/dialogs/update_checking_dialog.h"
#include "gui/dialogs/update_failed_dialog.h"
#include "gui/dialogs/update_installing_dialog.h"
#include "gui/dialogs/update_up_to_date_dialog.h"

namespace movola {

using namespace std::chrono_literals;

void UpdateTrayFlow::closeOpenDialogs() {
    // Iterates over the addresses, so that the members themselves become null before the flags are
    // published.
    for (QPointer<QWidget> *card : {&_checking, &_installing}) {
        if (*card) {
            UpdateCheckingDialog::close(*card);
        }
        *card = nullptr;
    }
    publishOpenFlags();
}

void UpdateTrayFlow::publishOpenFlags() {
    if (_frame.checkingDialogOpen) {
        *_frame.checkingDialogOpen = _checking != nullptr;
    }
    if (_frame.installingDialogOpen) {
        *_frame.installingDialogOpen = _installing != nullptr;
    }
}

QCoro::Task<> UpdateTrayFlow::checkForUpdatesFromTray() {
    // 1. The frame.
    const bool wasHidden = _frame.wasWindowHiddenBeforeTrayDialog();
    QPointer<QWidget> context = co_await _frame.prepareDialogContext();
    // `context` can turn null during any later wait. This separates never having had a window,
    // which installs silently, from losing it during the check, which installs nothing.
    const bool hadContext = context != nullptr;
    std::unique_ptr<UpdateProgress> progress;
    std::exception_ptr failure;
    try {
        // 2. The checking dialog, left open while the check runs.
        if (context) {
            // Detached, because awaiting the dialog here would hold the check back until it
            // closed.
            spawnDetached(UpdateCheckingDialog::show(context, &_checking));
            publishOpenFlags();
            co_await _clock.sleepFor(80ms);
        }
        // 3. The check; a postponement does not silence the tray.
        const std::optional<UpdateCheckResult> result = co_await _flow.updates.checkForUpdates();
        // 4.
        if (_checking) {
            UpdateCheckingDialog::close(_checking);
        }
        // Cleared explicitly, so that the published flag is false even if the closed widget has
        // not been deleted yet.
        _checking = nullptr;
        publishOpenFlags();
        // 5. Nothing new.
        if (!result) {
            if (context) {
                co_await UpdateUpToDateDialog::show(context);
            } else {
                Console::line(QStringLiteral("ℹ️ [WindowService] No hay actualizaciones disponibles"));
            }
        } else if (!hadContext) {
            // 6. Nobody to ask.
            Console::line(
                QStringLiteral("⚠️ [WindowService] Sin contexto UI, instalando actualización en modo silencioso"));
            co_await _flow.updates.downloadAndInstall(result->metadata);
            _flow.closeForInstaller();
            co_return;
        } else if (context) {
            // 7. Ask.
            const UpdateDialogAction action = co_await UpdateAvailableDialog::show(context, *result);
            // "Later" stores the postponement and falls through to restoring the window. The other
            // answer goes on only if the window outlived the question.
            if (action == UpdateDialogAction::later) {
                _flow.deferral.remindLater(result->metadata);
            } else if (context) {
                _flow.deferral.clearDeferral();
                progress = std::make_unique<UpdateProgress>();
                spawnDetached(UpdateInstallingDialog::show(context, progress.get(), &_installing));
                publishOpenFlags();
                co_await _clock.sleepFor(200ms);
                co_await _flow.presenter.downloadAndInstallWithProgress(UpdateFlowContext::language(), progress.get(),
                                                                        result->metadata);
                if (_installing) {
                    UpdateCheckingDialog::close(_installing);
                }
                _installing = nullptr;
                publishOpenFlags();
                // The dialog was given the raw pointer, so the progress object is released only
                // after the dialog has been closed.
                progress.reset();
                _flow.closeForInstaller();
                co_return;
            }
        }
    } catch (...) {
        // A handler may not contain `co_await`, so the exception is stored and the failed dialog
        // is shown further down.
        failure = std::current_exception();
    }
    // 8. A failure: the dialogs this flow opened close, and the failed dialog tells why.
    if (failure) {
        // The window may have gone during the waits, so a dialog parent is requested once more
        // before falling back to the console.
        if (!context) {
            context = co_await _frame.prepareDialogContext();
        }
        closeOpenDialogs();
        progress.reset();
        if (context) {
            co_await UpdateFailedDialog::show(context, ThrownValue::textForm(failure));
        } else {
            Console::line(QStringLiteral("⚠️ [WindowService] Error al actualizar desde tray: ") +
                          ThrownValue::textForm(failure));
        }
    }
    // 9. The window as it was.
    _frame.restoreWindowVisibilityAfterTrayDialog(wasHidden);
}

} // namespace movola

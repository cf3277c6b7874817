/*
 * Covers a screen's window with a spinner card while a coroutine does its work. run() opens the
 * overlay, waits on the given clock, awaits the action, closes the overlay and only then lets a
 * failure out.
 */
#include "gui/screens/blocking_loader.h"

#include "core/platform/clock.h"
#include "gui/screens/screen_mount.h"
#include "gui/shell/dialog_overlay.h"
#include "gui/widgets/progress_spinner.h"

#include <QFrame>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>

namespace movola {

QCoro::Task<> BlockingLoader::run(QWidget *screen, Clock &clock, std::function<QCoro::Task<>()> action) {
    // There is no window to cover here, so the settle time is skipped too and an exception goes
    // straight to the caller.
    if (!isMounted(screen)) {
        auto acting = action();
        co_await acting;
        co_return;
    }
    auto *card = new QFrame();
    card->setObjectName(QStringLiteral("blockingLoader"));
    card->setAccessibleName(QStringLiteral("Cargando"));
    card->setStyleSheet(QStringLiteral("QFrame#blockingLoader { background: white; border-radius: 16px; }"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new ProgressSpinner(40, card), 0, Qt::AlignCenter);
    // The QPointer becomes null if the overlay is destroyed during the waits below, hence the test
    // before close().
    QPointer<DialogOverlay> overlay = DialogOverlay::open(screen->window(), card, /*dismissible=*/false);

    std::exception_ptr failure;
    try {
        auto settling = clock.sleepFor(kSettle);
        co_await settling;
        auto acting = action();
        co_await acting;
    } catch (...) {
        // Held back instead of rethrown at once, so that success and failure share the same
        // closing step.
        failure = std::current_exception();
    }
    if (overlay) {
        overlay->close(QVariant());
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace movola

/*
 * Runs one update from a short preparing pause through the download to the start of the installer,
 * reporting each stage to a progress object. That object can be destroyed while the coroutine is
 * suspended, so its QPointer is tested before each use and the update carries on without it. An
 * exception from the download skips both the launching text and the installer.
 */
#include "core/updates/update_flow_presenter.h"

#include <cmath>

namespace movola {

using namespace std::chrono_literals;

QString UpdateFlowPresenter::preparingText(Language language) {
    return language == Language::spanish ? QStringLiteral("Preparando actualización...")
                                         : QStringLiteral("Preparing update...");
}

QString UpdateFlowPresenter::downloadingText(Language language) {
    return language == Language::spanish ? QStringLiteral("Descargando actualización...")
                                         : QStringLiteral("Downloading update...");
}

QString UpdateFlowPresenter::launchingText(Language language) {
    return language == Language::spanish ? QStringLiteral("Iniciando instalador...")
                                         : QStringLiteral("Launching installer...");
}

QCoro::Task<> UpdateFlowPresenter::downloadAndInstallWithProgress(Language language, QPointer<UpdateProgress> progress,
                                                                  UpdateMetadata metadata) {
    // The fraction goes first, so a slot on the message change already reads the matching
    // fraction. The captured `progress` is the coroutine's own parameter and lives across its
    // suspensions.
    const auto show = [&progress](const QString &message, std::optional<double> fraction) {
        if (progress) {
            progress->setFraction(fraction);
            progress->setMessage(message);
        }
    };
    // 1. Preparing.
    if (progress) {
        progress->setMessage(preparingText(language));
    }
    co_await _clock.sleepFor(200ms);
    // 2. Downloading.
    if (progress) {
        progress->setMessage(downloadingText(language));
    }
    // 3. Download with its progress.
    const QString path =
        co_await _updates.downloadAndValidateInstaller(metadata, [language, &show](qint64 received, qint64 total) {
            // Without a positive total there is nothing to divide by.
            if (total < 1) {
                show(downloadingText(language), std::nullopt);
                return;
            }
            // For example, 512 received of 2048 gives 0.25 and "Downloading update... 25%".
            const double fraction = double(received) / double(total);
            show(downloadingText(language) + QLatin1Char(' ') + QString::number(std::lround(100.0 * fraction)) +
                     QLatin1Char('%'),
                 fraction);
        });
    // 4. Launching.
    show(launchingText(language), 1.0);
    // 5. The installer.
    co_await _updates.launchInstaller(path, std::move(metadata));
}

} // namespace movola

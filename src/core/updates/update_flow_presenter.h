#pragma once

#include "core/platform/clock.h"
#include "core/updates/app_update_service.h"
#include "core/updates/update_progress.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace movola {

// Download, proof and installer start with the texts of the installing dialog, in Spanish or,
// when the interface is English, in English.
class UpdateFlowPresenter {
public:
    enum class Language { spanish, english };

    UpdateFlowPresenter(AppUpdateService &updates, Clock &clock) : _updates(updates), _clock(clock) {}

    // Fails as the update service does. `progress` may go away meanwhile; then nothing is shown.
    QCoro::Task<> downloadAndInstallWithProgress(Language language, QPointer<UpdateProgress> progress,
                                                 UpdateMetadata metadata);

    static QString preparingText(Language language);
    static QString downloadingText(Language language);
    static QString launchingText(Language language);

private:
    AppUpdateService &_updates;
    Clock &_clock;
};

} // namespace movola

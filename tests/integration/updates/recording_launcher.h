#pragma once

#include "core/updates/installer_launcher.h"

#include <QList>

namespace movola::test {

// Records the installers the updater would start, instead of starting them.
class RecordingLauncher final : public InstallerLauncher {
public:
    struct Start {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
    };
    QList<Start> starts;

    void startDetached(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &environment) override {
        starts.append({program, arguments, environment});
    }
};

} // namespace movola::test

#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace movola {

// Starts the downloaded installer detached from this process, which is about to end.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // Throws PlatformError with the platform's reason when the program cannot be started.
    virtual void startDetached(const QString &program, const QStringList &arguments,
                               const QProcessEnvironment &environment) = 0;
};

// The real one: QProcess, detached, in the installer's own folder.
class ProcessInstallerLauncher final : public InstallerLauncher {
public:
    void startDetached(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &environment) override;
};

} // namespace movola

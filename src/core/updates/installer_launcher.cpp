/*
 * Starts the installer as a process that outlives this one and the local QProcess object.
 */
#include "core/updates/installer_launcher.h"

#include "core/platform/platform_error.h"

#include <QFileInfo>
#include <QProcess>

namespace movola {

void ProcessInstallerLauncher::startDetached(const QString &program, const QStringList &arguments,
                                             const QProcessEnvironment &environment) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Replaces the child's environment as a whole, so the caller passes the system's variables
    // along with its own additions.
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    if (!process.startDetached()) {
        throw PlatformError(
            QStringLiteral("No se pudo iniciar el instalador %1: %2").arg(program, process.errorString()));
    }
}

} // namespace movola

/*
 * Resolves the per-user folders from environment variables and Qt's standard locations.
 * movolaDataDir() builds on the virtual localAppDataDir(), so an override moves it too, and
 * creates its folder through ensurePrivateDir().
 */
#include "core/platform/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace movola {

QString AppPaths::documentsDir() const {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QDir::homePath() : docs;
}

QString AppPaths::localAppDataDir() const {
    const QString fromEnv = qEnvironmentVariable("LOCALAPPDATA");
    if (!fromEnv.isEmpty()) {
        return fromEnv;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString AppPaths::tempDir() const {
#ifdef Q_OS_WIN
    return QDir::tempPath();
#else
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A value that names no existing folder is treated like an unset one.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return runtime;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
#endif
}

QString AppPaths::executableDir() const {
    return QCoreApplication::applicationDirPath();
}

QString AppPaths::movolaDataDir() const {
    const QString dir = QDir(localAppDataDir()).filePath(QStringLiteral("Movola"));
    // The path is returned whether or not the folder could be created.
    ensurePrivateDir(dir);
    return dir;
}

bool AppPaths::ensurePrivateDir(const QString &path) {
    QFileInfo info(path);
    // An existing folder is accepted as it is; its permissions are not touched.
    if (info.isDir()) {
        return true;
    }
    if (info.exists()) {
        return false;
    }
    // Create parent first (default permissions for ancestors, as any program would), then the
    // folder itself owner-only.
    const QString parent = info.absolutePath();
    if (!QFileInfo(parent).isDir() && !QDir().mkpath(parent)) {
        return false;
    }
    // mkdir() also fails when another process created the folder since the check above, so a
    // second look counts that as success.
    if (!QDir().mkdir(path)) {
        return QFileInfo(path).isDir();
    }
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace movola

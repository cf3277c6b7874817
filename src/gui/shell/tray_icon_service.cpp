/*
 * Provides the tray with the path of an icon file. createTrayIcon() takes the first existing .ico
 * from a list of places near the executable, and otherwise copies the built-in PNG to the
 * temporary directory under an .ico name. validateIconFile() checks a path before use, and
 * cleanupOldIcons() removes the temporary copies, found by the name prefix they share. Failures
 * are logged and returned as an empty optional or false, so callers need not expect exceptions
 * from these steps.
 */
#include "gui/shell/tray_icon_service.h"

#include "core/platform/app_paths.h"
#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/platform/exception_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace movola {

namespace {

bool hasIcoName(const QString &path) {
    return path.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive);
}

// Needs at least four bytes, since QByteArray::at() must not be given an index past the end;
// validateIconFile() deals with shorter files before it calls this.
bool startsWithIconSignature(const QByteArray &bytes) {
    // The cast matters where char is signed: the byte 0x89 would then read as -119 and never equal
    // 137.
    const auto at = [&](int i) { return static_cast<unsigned char>(bytes.at(i)); };
    const bool ico = at(0) == 0 && at(1) == 0 && at(2) == 1;
    const bool png = at(0) == 0x89 && at(1) == 0x50 && at(2) == 0x4E && at(3) == 0x47;
    return ico || png;
}

} // namespace

// The order is the priority: findIcoFile() stops at the first path that exists, so an icon under
// resources/ wins over one directly beside the executable.
QStringList TrayIconService::candidates() const {
    const QDir exe(_paths.executableDir());
    return {
        QDir::cleanPath(exe.filePath(QStringLiteral("resources/app_icon.ico"))),
        QDir::cleanPath(exe.filePath(QStringLiteral("app_icon.ico"))),
        QDir::cleanPath(exe.filePath(QStringLiteral("icon.ico"))),
        QDir::cleanPath(exe.filePath(QStringLiteral("resources/icon.ico"))),
        QDir::cleanPath(exe.filePath(QString::fromLatin1(kInstalledAssetsDir) + QStringLiteral("/app_icon.ico"))),
    };
}

std::optional<QString> TrayIconService::findIcoFile() const {
    try {
        Console::line(QStringLiteral("🔍 [TrayIcon] Buscando icono .ico en: ") + _paths.executableDir());
        for (const QString &candidate : candidates()) {
            const QFileInfo info(candidate);
            // isFile() also turns down a directory that happens to bear the icon's name, which a
            // plain test for existence would accept.
            if (!info.isFile()) {
                Console::line(QStringLiteral("🔍 [TrayIcon] No encontrado: ") + candidate);
                continue;
            }
            Console::line(QStringLiteral("✅ [TrayIcon] Icono .ico encontrado: ") + candidate);
            Console::line(QStringLiteral("📏 [TrayIcon] Tamaño: %1 bytes").arg(info.size()));
            return candidate;
        }
        Console::line(QStringLiteral("⚠️ [TrayIcon] No se encontró icono .ico en Windows"));
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [TrayIcon] Error al buscar icono .ico: ") +
                      exceptionMessage(std::current_exception()));
    }
    return std::nullopt;
}

// Writes the picture's bytes unchanged; only the file name says .ico. Each throw in here is caught
// at the end of the same method, which makes one exit for all failures: a log line and an empty
// optional.
std::optional<QString> TrayIconService::createFromPng() const {
    try {
        QFile picture(QString::fromLatin1(kFallbackPicture));
        if (!picture.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(
                ("cannot read " + picture.fileName() + ": " + picture.errorString()).toStdString());
        }
        const QByteArray bytes = picture.readAll();
        const QString tempDir = _paths.tempDir();
        if (!AppPaths::ensurePrivateDir(tempDir)) {
            throw std::runtime_error(("cannot create " + tempDir).toStdString());
        }
        // The name is the prefix, the current time in milliseconds and .ico, so copies made at
        // different times do not overwrite each other. The prefix has to stay the one that
        // cleanupOldIcons() looks for.
        const QString path = QDir(tempDir).filePath(QString::fromLatin1(kFallbackPrefix) +
                                                    QString::number(_clock.nowMsSinceEpoch()) + QStringLiteral(".ico"));
        QFile file(path);
        // A write that stores fewer bytes than the picture has counts as a failure, just like a
        // file that cannot be opened.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
        }
        // Closing flushes the buffered data; the size logged below is read from the file system
        // and could otherwise be too small.
        file.close();
        Console::line(QStringLiteral("📁 [TrayIcon] Ícono temporal creado desde PNG: ") + path);
        Console::line(QStringLiteral("📏 [TrayIcon] Tamaño del archivo: %1 bytes").arg(QFileInfo(path).size()));
        Console::line(
            QStringLiteral("⚠️ [TrayIcon] Nota: Archivo PNG renombrado a .ico - puede no funcionar correctamente"));
        return path;
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [TrayIcon] Error al crear .ico desde PNG: ") +
                      exceptionMessage(std::current_exception()));
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> TrayIconService::createTrayIcon() const {
    try {
        const std::optional<QString> found = findIcoFile();
        // Looks at the file once more, because it can vanish between the search and this point; in
        // that case the PNG copy is used instead.
        if (found && QFileInfo(*found).isFile()) {
            if (hasIcoName(*found)) {
                Console::line(QStringLiteral("📁 [TrayIcon] Usando icono .ico de Windows: ") + *found);
                co_return QFileInfo(*found).absoluteFilePath();
            }
            Console::line(QStringLiteral("⚠️ [TrayIcon] Archivo encontrado no es .ico: ") + *found);
        }
        Console::line(QStringLiteral("⚠️ [TrayIcon] No se encontró .ico, creando desde PNG..."));
        // May itself be empty, when the picture could not be read or written. The caller then has
        // no icon at all and must handle that.
        co_return createFromPng();
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [TrayIcon] Error al crear ícono: ") +
                      exceptionMessage(std::current_exception()));
        co_return std::nullopt;
    }
}

// False means that the file is missing, empty, not named .ico or unreadable. The name test ignores
// case, so APP.ICO passes. The path is taken by value, so the coroutine frame holds its own copy.
QCoro::Task<bool> TrayIconService::validateIconFile(QString path) const {
    try {
        const QFileInfo info(path);
        if (!info.exists()) {
            Console::line(QStringLiteral("❌ [TrayIcon] El archivo no existe: ") + path);
            co_return false;
        }
        if (info.size() == 0) {
            Console::line(QStringLiteral("❌ [TrayIcon] El archivo está vacío: ") + path);
            co_return false;
        }
        if (!hasIcoName(path)) {
            Console::line(QStringLiteral("❌ [TrayIcon] En Windows se requiere un archivo .ico, no: ") + path);
            co_return false;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(("cannot read " + path + ": " + file.errorString()).toStdString());
        }
        const QByteArray bytes = file.readAll();
        // Too short for the signature test, which reads up to index 3. Such a file, of one to
        // three bytes, is accepted without it.
        if (bytes.size() < 4) {
            Console::line(QStringLiteral("✅ [TrayIcon] Archivo válido: %1 (%2 bytes)").arg(path).arg(bytes.size()));
            co_return true;
        }
        if (startsWithIconSignature(bytes)) {
            Console::line(QStringLiteral("✅ [TrayIcon] ICO válido: %1 (%2 bytes)").arg(path).arg(bytes.size()));
            co_return true;
        }
        // The content check only informs: the tray itself judges the picture.
        Console::line(QStringLiteral("⚠️ [TrayIcon] El archivo no parece ser un ICO válido: ") + path);
        co_return true;
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [TrayIcon] Error al validar archivo: ") +
                      exceptionMessage(std::current_exception()));
        co_return false;
    }
}

// Deletes earlier copies without looking at their age, so one made a moment ago goes as well. A
// caller that still needs the path from createTrayIcon() has to run this before it.
QCoro::Task<> TrayIconService::cleanupOldIcons() const {
    try {
        const QDir dir(_paths.tempDir());
        if (!dir.exists()) {
            co_return;
        }
        // Hidden and system files are left out of a listing unless asked for. The list is complete
        // before the first removal, so deleting does not disturb the loop, and subdirectories are
        // not entered.
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &entry : entries) {
            const QString path = entry.absoluteFilePath();
            if (!path.contains(QLatin1String(kFallbackPrefix))) {
                continue;
            }
            // A file that cannot be removed, for example because another program holds it open, is
            // logged and the loop goes on with the next.
            if (QFile::remove(path)) {
                Console::line(QStringLiteral("🗑️ [TrayIcon] Archivo temporal eliminado: ") + path);
            } else {
                Console::line(QStringLiteral("⚠️ [TrayIcon] No se pudo eliminar: ") + path);
            }
        }
    } catch (...) {
        Console::line(QStringLiteral("⚠️ [TrayIcon] Error al limpiar archivos temporales: ") +
                      exceptionMessage(std::current_exception()));
    }
    co_return;
}

} // namespace movola

#include "core/updates/app_update_service.h"

#include "core/backend/app_exception.h"
#include "core/backend/thrown_value.h"
#include "core/config/environment_store.h"
#include "core/platform/console.h"
#include "core/platform/package_info.h"
#include "core/platform/platform_error.h"
#include "core/updates/update_format_error.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

namespace movola {

using namespace std::chrono_literals;

namespace {

constexpr auto kMetadataUrlKey = "UPDATE_METADATA_URL";
constexpr auto kModeKey = "UPDATE_MODE";
constexpr qint64 kHashChunkBytes = 64 * 1024;

const QFileDevice::Permissions kOwnerOnlyDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

QString envValue(const char *key) {
    return EnvironmentStore::instance().getOr(QLatin1String(key), QString()).trimmed();
}

} // namespace

const QStringList AppUpdateService::kInstallerArguments = {
    QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
    QStringLiteral("/CLOSEAPPLICATIONS")};

HttpClientSettings AppUpdateService::defaultHttpSettings() {
    HttpClientSettings settings;
    settings.connectTimeout = 10s;
    settings.receiveTimeout = 20s;
    settings.minAcceptedStatus = 200;
    settings.maxAcceptedStatus = 299;
    settings.defaultHeaders = {};
    return settings;
}

QString AppUpdateService::platformTag() {
#if defined(Q_OS_WIN)
    const QString os = QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    const QString os = QStringLiteral("macos");
#else
    const QString os = QStringLiteral("linux");
#endif
#if defined(Q_PROCESSOR_X86_64)
    return os + QStringLiteral("-x64");
#elif defined(Q_PROCESSOR_ARM_64)
    return os + QStringLiteral("-arm64");
#else
    return os + QStringLiteral("-unknown");
#endif
}

bool AppUpdateService::isSilentMode() {
    return envValue(kModeKey).toLower() == QLatin1String("silent");
}

AppUpdateService::AppUpdateService(Clock &clock, const AppPaths &paths, InstallerLauncher &launcher,
                                   AppVersionCache &versions, LogClientLookup logClient,
                                   AppVersionCache::Source versionSource, HttpClientSettings httpSettings)
    : _paths(paths), _launcher(launcher), _versions(versions), _logClient(std::move(logClient)),
      _versionSource(versionSource ? std::move(versionSource) : AppVersionCache::Source([] {
          return AppVersionCache::Reading{PackageInfo::version(), PackageInfo::buildNumber()};
      })),
      _http(clock, std::move(httpSettings)) {}

QCoro::Task<std::optional<UpdateCheckResult>> AppUpdateService::checkForUpdates() {
    // 1. Configuration.
    const QString metadataUrl = envValue(kMetadataUrlKey);
    if (metadataUrl.isEmpty()) {
        Console::line(QStringLiteral("ℹ️ [Updater] UPDATE_METADATA_URL no configurada. Omitiendo check."));
        co_return std::nullopt;
    }
    try {
        // 2. The running version.
        const CurrentVersionInfo current = currentVersionInfo();
        // 3. The metadata file.
        const QUrl address(metadataUrl);
        const HttpResponse response = co_await _http.get(address);
        // 4. Only a 200 with a body is a metadata file.
        if (response.statusCode != 200 || response.body.isAbsent()) {
            Console::line(
                QStringLiteral("⚠️ [Updater] latest.json no disponible (status: %1)")
                    .arg(response.statusCode ? QString::number(*response.statusCode) : QStringLiteral("null")));
            co_return std::nullopt;
        }
        // 5. Its members.
        UpdateMetadata metadata = UpdateMetadata::fromBody(response.body, address);
        // 6. Another platform's release never applies here.
        if (!metadata.platform.isEmpty() && metadata.platform != platformTag()) {
            Console::line(QStringLiteral("ℹ️ [Updater] latest.json no corresponde a %1.").arg(platformTag()));
            co_return std::nullopt;
        }
        // 7. (installer_url was resolved against the metadata address while reading.)
        // 8. Newer or not.
        if (_isLatestNewer(metadata, current.build, current.version)) {
            co_return UpdateCheckResult{current.version, current.build, std::move(metadata)};
        }
        Console::line(QStringLiteral("ℹ️ [Updater] Sin actualización. actual=%1, latest=%2")
                          .arg(current.full(), metadata.versionFull));
        co_return std::nullopt;
    } catch (...) {
        // 9. Whatever went wrong, the caller sees no update.
        Console::line(QStringLiteral("⚠️ [Updater] Error verificando updates: ") +
                      ThrownValue::textForm(std::current_exception()));
    }
    co_return std::nullopt;
}

int AppUpdateService::_compareSemver(const QString &a, const QString &b) {
    const auto numbers = [](const QString &text) {
        QList<int> result;
        for (const QString &piece : text.split(QLatin1Char('.'))) {
            bool ok = false;
            const int value = piece.toInt(&ok);
            result.append(ok ? value : 0);
        }
        while (result.size() < 3) {
            result.append(0);
        }
        return result;
    };
    const QList<int> left = numbers(a);
    const QList<int> right = numbers(b);
    for (int i = 0; i < 3; ++i) {
        if (left[i] != right[i]) {
            return left[i] > right[i] ? 1 : -1;
        }
    }
    return 0;
}

bool AppUpdateService::_isLatestNewer(const UpdateMetadata &metadata, int currentBuild, const QString &currentVersion) {
    if (metadata.build != currentBuild) {
        return metadata.build > currentBuild;
    }
    return _compareSemver(metadata.version, currentVersion) == 1;
}

QString AppUpdateService::downloadDir() const {
    return QDir(_paths.tempDir()).filePath(QStringLiteral("Movola/updates"));
}

QString AppUpdateService::installerPath(const UpdateMetadata &metadata) const {
    QString name = QUrl(metadata.installerUrl).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
#ifdef Q_OS_WIN
        name = QStringLiteral("Movola-Setup-") + metadata.versionFull + QStringLiteral(".exe");
#else
        name = QStringLiteral("Movola-Setup-") + metadata.versionFull + QStringLiteral(".run");
#endif
    }
    return QDir(downloadDir()).filePath(name);
}

void AppUpdateService::prepareDownloadDir() const {
    // Both levels are this user's alone: nobody else may swap the installer between its check and
    // its start.
    const QString movolaDir = QDir(_paths.tempDir()).filePath(QStringLiteral("Movola"));
    for (const QString &dir : {movolaDir, downloadDir()}) {
        if (!AppPaths::ensurePrivateDir(dir) || !QFile::setPermissions(dir, kOwnerOnlyDir)) {
            throw PlatformError(QStringLiteral("No se pudo crear la carpeta de descargas ") + dir);
        }
    }
}

QCoro::Task<QString> AppUpdateService::downloadAndValidateInstaller(UpdateMetadata metadata, Progress onProgress) {
    // 1. Folder and file.
    prepareDownloadDir();
    const QString path = installerPath(metadata);
    // 2.-3. Download.
    Console::line(QStringLiteral("⬇️ [Updater] Descargando instalador: ") + metadata.installerUrl);
    co_await _http.download(QUrl(metadata.installerUrl), path, std::move(onProgress));
    // 4.-5. Proof. The file stays where it is either way; only a proven one may run.
    const QString computed = co_await _computeSha256(path);
    if (computed != metadata.installerSha256) {
        throw AppException(
            QStringLiteral("SHA256 inválido. esperado=%1, recibido=%2").arg(metadata.installerSha256, computed));
    }
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        throw PlatformError(QStringLiteral("No se pudo marcar como ejecutable ") + path);
    }
    co_return path;
}

namespace {

// The checksum or why there is none; failures cross the thread as text, since the thread pool
// would hand back an exception of a foreign type.
struct FileDigest {
    QString hex;
    QString error;
};

// Runs on a worker thread: touches nothing but the file.
FileDigest sha256OfFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {QString(), file.errorString()};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kHashChunkBytes);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) {
            return {QString(), file.errorString()};
        }
        hash.addData(chunk);
    }
    return {QString::fromLatin1(hash.result().toHex()), QString()};
}

} // namespace

QCoro::Task<QString> AppUpdateService::_computeSha256(QString path) {
    // The future keeps the result in shared state, so a caller that goes away while the worker
    // reads leaves nothing dangling behind.
    const FileDigest digest = co_await QtConcurrent::run(sha256OfFile, path);
    if (digest.hex.isEmpty()) {
        throw AppException(QStringLiteral("No se pudo calcular SHA256: ") + digest.error);
    }
    co_return digest.hex;
}

QCoro::Task<> AppUpdateService::launchInstaller(QString path, UpdateMetadata metadata) {
    // 1. Versions.
    const CurrentVersionInfo current = currentVersionInfo();
    co_await _versions.warmUp();
    // 2. Console.
    Console::line(QStringLiteral("✅ [Updater] SHA256 validado. Ejecutando instalador (actual=%1 → %2)...")
                      .arg(current.full(), metadata.versionFull));
    // 3. Log event, when shipping is on. Sent before the installer starts, not queued: the
    // installer closes this program at once, and a queued event would go with it. The post is
    // bounded by the client's own timeout; a failed one does not hold the update back.
    if (DatadogLogClient *client = _logClient ? _logClient() : nullptr) {
        co_await client->deliver(
            QStringLiteral("app_update_installer_launched from=%1 to=%2").arg(current.full(), metadata.versionFull),
            QStringLiteral("info"));
    }
    // 4. The installer, detached.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kRelaunchVariable), QStringLiteral("1"));
    // A self-extracting installer unpacks and runs code from its temporary folder: this user's
    // own, like the download, never a folder that others can write.
    environment.insert(QStringLiteral("TMPDIR"), downloadDir());
    _launcher.startDetached(path, kInstallerArguments, environment);
}

QCoro::Task<> AppUpdateService::downloadAndInstall(UpdateMetadata metadata) {
    const QString path = co_await downloadAndValidateInstaller(metadata);
    co_await launchInstaller(path, std::move(metadata));
}

} // namespace movola

#pragma once

#include "core/backend/http_client.h"
#include "core/observability/app_version_cache.h"
#include "core/observability/datadog_log_client.h"
#include "core/platform/app_paths.h"
#include "core/platform/clock.h"
#include "core/updates/current_version_info.h"
#include "core/updates/installer_launcher.h"
#include "core/updates/update_check_result.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace movola {

// The program's self-update: reads "latest.json", decides whether it names a newer build for
// this platform, downloads the installer into the per-user temporary folder, proves it by its
// SHA-256 and starts it detached. The caller then ends the program so that the installer can
// replace it.
class AppUpdateService {
public:
    // The installer's switches, in this order: very silent, no message boxes, no restart of the
    // machine, close the running program first.
    static const QStringList kInstallerArguments;
    // Set in the installer's environment: the program that started it is ending for it, so the
    // installer starts the new one once it is in place.
    static constexpr auto kRelaunchVariable = "MOVOLA_UPDATE_RELAUNCH";

    // The update server's own client: 10 s to connect, 20 s of silence, only 2xx are answers.
    static HttpClientSettings defaultHttpSettings();
    // The platform tag of this build: "windows-x64", "linux-x64", ...
    static QString platformTag();
    // "prompt" unless UPDATE_MODE is "silent" (trimmed, any case).
    static bool isSilentMode();

    using LogClientLookup = std::function<DatadogLogClient *()>;
    using Progress = HttpClient::DownloadProgress;

    // `logClient` answers the log shipping client while shipping is enabled, else null.
    AppUpdateService(Clock &clock, const AppPaths &paths, InstallerLauncher &launcher, AppVersionCache &versions,
                     LogClientLookup logClient, AppVersionCache::Source versionSource = {},
                     HttpClientSettings httpSettings = defaultHttpSettings());

    // An available update, or none. Never fails: every problem is one console line and none.
    QCoro::Task<std::optional<UpdateCheckResult>> checkForUpdates();

    // 1, 0 or -1 over the first three numeric pieces; a piece that is not a number counts as 0.
    static int _compareSemver(const QString &a, const QString &b);
    // The build number decides; only equal builds compare their versions.
    static bool _isLatestNewer(const UpdateMetadata &metadata, int currentBuild, const QString &currentVersion);

    // Downloads the installer and proves it; returns its path. The file becomes executable only
    // once its checksum matched. Throws on any problem.
    QCoro::Task<QString> downloadAndValidateInstaller(UpdateMetadata metadata, Progress onProgress = {});
    // SHA-256 of the file, 64 lower-case hexadecimal digits, read in pieces on a worker thread: an
    // installer of a few hundred megabytes would otherwise stall the installing dialog's spinner.
    static QCoro::Task<QString> _computeSha256(QString path);
    // Starts the installer detached with the four switches; completes once it started.
    QCoro::Task<> launchInstaller(QString path, UpdateMetadata metadata);
    QCoro::Task<> downloadAndInstall(UpdateMetadata metadata);

    // `Movola/updates` in the per-user temporary folder.
    QString downloadDir() const;
    // The download folder joined with the last path segment of the installer's address, or
    // "Movola-Setup-<versionFull>" with this platform's installer extension.
    QString installerPath(const UpdateMetadata &metadata) const;

    CurrentVersionInfo currentVersionInfo() const { return CurrentVersionInfo::read(_versionSource); }

private:
    void prepareDownloadDir() const;

    const AppPaths &_paths;
    InstallerLauncher &_launcher;
    AppVersionCache &_versions;
    LogClientLookup _logClient;
    AppVersionCache::Source _versionSource;
    HttpClient _http;
};

} // namespace movola

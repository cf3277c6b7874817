#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace movola {

class AppPaths;
class Clock;

// Finds the icon file of the tray (a file on disk, as the tray wants it), falls back to a file
// written from the program's calendar picture, checks the chosen file and removes the fallback
// files of earlier runs. Never fails its caller: every failure becomes a console line and a
// neutral result.
class TrayIconService {
public:
    // Where an installed program keeps its assets, relative to the executable's folder (the
    // installer puts app_icon.ico there).
    static constexpr auto kInstalledAssetsDir = "../share/movola";
    static constexpr auto kFallbackPrefix = "movola_tray_";
    static constexpr auto kFallbackPicture = ":/assets/png/Calendar.png";

    // `paths` gives the executable's folder and the per-user temporary folder; `clock` names the
    // fallback file. Both outlive the service.
    TrayIconService(const AppPaths &paths, const Clock &clock) : _paths(paths), _clock(clock) {}

    // The candidate files, in the order they are tried.
    QStringList candidates() const;
    // The absolute path of the icon file, or none.
    QCoro::Task<std::optional<QString>> createTrayIcon() const;
    QCoro::Task<bool> validateIconFile(QString path) const;
    QCoro::Task<> cleanupOldIcons() const;

private:
    std::optional<QString> findIcoFile() const;
    std::optional<QString> createFromPng() const;

    const AppPaths &_paths;
    const Clock &_clock;
};

} // namespace movola

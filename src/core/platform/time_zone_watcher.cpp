#include "core/platform/time_zone_watcher.h"

#include <QFileInfo>
#include <QTimeZone>

#include <ctime>

namespace movola {

TimeZoneWatcher::TimeZoneWatcher(const QString &zoneFile, QObject *parent)
    : QObject(parent), _zoneFile(zoneFile), _zoneId(QTimeZone::systemTimeZoneId()) {
    const QString folder = QFileInfo(_zoneFile).absolutePath();
    if (QFileInfo(folder).isDir()) {
        _watcher.addPath(folder);
    }
    _watchFile();
    connect(&_watcher, &QFileSystemWatcher::directoryChanged, this, &TimeZoneWatcher::_check);
    connect(&_watcher, &QFileSystemWatcher::fileChanged, this, &TimeZoneWatcher::_check);
}

void TimeZoneWatcher::_watchFile() {
    // A replaced file is a new file: its watch ends with the old one.
    if (QFileInfo::exists(_zoneFile) && !_watcher.files().contains(_zoneFile)) {
        _watcher.addPath(_zoneFile);
    }
}

void TimeZoneWatcher::_check() {
    _watchFile();
    // The C library keeps the zone it read last until told to read it again; Qt's local-time
    // conversions go through it.
    ::tzset();
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (zone == _zoneId) {
        return;
    }
    const QByteArray previous = _zoneId;
    _zoneId = zone;
    Q_EMIT changed(previous, zone);
}

} // namespace movola

#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace movola {

// Tells when the system's time zone has become another one. The zone file (on Linux
// /etc/localtime, a link that a zone change replaces) and its folder are watched through the file
// system's change events, so nothing polls; on each event the process's zone is read again (the C
// library's tzset() and Qt's system zone id, which follow the TZ variable first and the zone
// file otherwise) and compared with the last one.
class TimeZoneWatcher : public QObject {
    Q_OBJECT
public:
    explicit TimeZoneWatcher(const QString &zoneFile, QObject *parent = nullptr);

    const QByteArray &zoneId() const { return _zoneId; }

Q_SIGNALS:
    void changed(const QByteArray &previous, const QByteArray &next);

private:
    void _check();
    void _watchFile();

    QString _zoneFile;
    QFileSystemWatcher _watcher;
    QByteArray _zoneId;
};

} // namespace movola

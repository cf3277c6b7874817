#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QString>

namespace movola::bench {

// What the benchmark sees of the X desktop, from outside the program: the tray host's window and
// the windows of a process.
class DesktopProbe {
public:
    // The visible window of the tray host (trayer's panel), or 0.
    static quint64 trayHostWindow();
    // The windows of process `pid` (a window built before it was shown is not always reported as
    // visible; a close request to one that is not on screen does nothing).
    static QList<quint64> windowsOf(qint64 pid);
};

// Watches the tray host's window for a child being created or reparented into it (an icon docking)
// with xev, event by event, so that no polling loop competes with the program being measured.
class TrayDockWatch {
public:
    ~TrayDockWatch();
    bool start(quint64 trayWindow, QString *error);
    // True once an icon docked.
    bool docked();
    // Milliseconds from `launch` to the first docking seen, or -1.
    qint64 dockedAfterMs() const { return _dockedAtMs; }
    void setLaunchClock(const QElapsedTimer &launch) { _launch = launch; }

private:
    QProcess _xev;
    QByteArray _buffer;
    QElapsedTimer _launch;
    qint64 _dockedAtMs = -1;
};

} // namespace movola::bench

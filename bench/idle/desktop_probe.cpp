/*
 * Learns about X windows from two command-line tools: xdotool, run once per question, and xev,
 * kept running to report changes inside the tray host's window. The watch is started first, then
 * given the launch clock just before the program is launched; events read before the clock is
 * valid are dropped.
 */
#include "desktop_probe.h"

namespace movola::bench {

namespace {

// Blocks for up to 10 s. A program that cannot start or takes too long gives an empty text, which
// callers see as "no windows".
QString run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Takes one decimal id per line and passes over lines that are not numbers.
QList<quint64> windowIds(const QString &listing) {
    QList<quint64> ids;
    for (const QString &line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const quint64 id = line.trimmed().toULongLong(&ok);
        if (ok) {
            ids.append(id);
        }
    }
    return ids;
}

} // namespace

quint64 DesktopProbe::trayHostWindow() {
    const QList<quint64> ids =
        windowIds(run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--classname"), QStringLiteral("^panel$")}));
    return ids.isEmpty() ? 0 : ids.first();
}

QList<quint64> DesktopProbe::windowsOf(qint64 pid) {
    return windowIds(run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(pid)}));
}

// A QProcess must not be destroyed while its program runs, so xev is ended and waited for here.
TrayDockWatch::~TrayDockWatch() {
    if (_xev.state() != QProcess::NotRunning) {
        _xev.kill();
        _xev.waitForFinished();
    }
}

bool TrayDockWatch::start(quint64 trayWindow, QString *error) {
    // Line-buffered, so that each event is read as it happens.
    _xev.start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("xev"), QStringLiteral("-id"),
                                          QStringLiteral("0x%1").arg(trayWindow, 0, 16), QStringLiteral("-event"),
                                          QStringLiteral("substructure")});
    if (!_xev.waitForStarted(5000)) {
        *error = QStringLiteral("xev did not start: ") + _xev.errorString();
        return false;
    }
    // xev prints nothing until an event arrives; give it a moment to select its events.
    _xev.waitForReadyRead(300);
    _xev.readAllStandardOutput();
    // Reading on the signal takes the docking time when the event arrives, not when a caller next
    // asks.
    QObject::connect(&_xev, &QProcess::readyReadStandardOutput, [this] { docked(); });
    return true;
}

bool TrayDockWatch::docked() {
    if (_dockedAtMs >= 0) {
        return true;
    }
    // Without a running launch clock there is nothing to measure from, so earlier events are
    // thrown away and cannot pass for the icon's docking.
    if (!_launch.isValid()) {
        _xev.readAllStandardOutput();
        return false;
    }
    // Output is collected because one read may end in the middle of an event's name.
    _buffer += _xev.readAllStandardOutput();
    if (_buffer.contains("CreateNotify") || _buffer.contains("ReparentNotify")) {
        _dockedAtMs = _launch.elapsed();
    }
    return _dockedAtMs >= 0;
}

} // namespace movola::bench

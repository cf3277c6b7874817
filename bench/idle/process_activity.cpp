#include "process_activity.h"

#include <QDir>
#include <QFile>

namespace movola::bench {

namespace {

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 statusField(const QByteArray &status, const QByteArray &name) {
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(name.size()).trimmed().toLongLong();
        }
    }
    return 0;
}

} // namespace

ProcessActivity ProcessActivity::of(qint64 pid) {
    ProcessActivity activity;
    // Both are counted per thread; schedstat's first field is the time on a processor in ns, finer
    // than the clock ticks of stat.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = tasks + QLatin1Char('/') + task;
        activity.cpuUs += readAll(dir + QStringLiteral("/schedstat")).split(' ').first().toLongLong() / 1000;
        const QByteArray status = readAll(dir + QStringLiteral("/status"));
        activity.contextSwitches +=
            statusField(status, "voluntary_ctxt_switches:") + statusField(status, "nonvoluntary_ctxt_switches:");
    }
    return activity;
}

} // namespace movola::bench

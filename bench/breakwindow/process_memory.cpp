/*
 * Reads the kernel's text files under /proc for memory figures, process state and parentage. The
 * tree totals first list the processes below each root and then read one figure for each of them.
 * Nothing is cached, so every call sees the system as it is then, and a process that ends between
 * the listing and the reading adds 0 to the sum.
 */
#include "process_memory.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace movola::bench {

namespace {

// Returns the first number after `name` at a line start: "VmRSS:   5120 kB" gives 5120. The colon
// belongs to `name`, so "Pss:" does not match "Pss_Anon:".
qint64 field(const QString &path, const QByteArray &name) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(name.size()).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

// For "12 (a b) S 7 ..." the rest is "S 7 ...", and its second field, 7, is the parent. A process
// already gone gives -1, a key that no walk from a real process id looks up.
qint64 parentOf(const QString &pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray stat = file.readAll();
    // The command name may hold spaces; the fields after its closing parenthesis do not.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return rest.size() > 1 ? rest.at(1).toLongLong() : -1;
}

} // namespace

qint64 ProcessMemory::residentKb(qint64 pid) {
    return field(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS:");
}

qint64 ProcessMemory::proportionalKb(qint64 pid) {
    return field(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
}

bool ProcessMemory::isRunning(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray stat = file.readAll();
    const QByteArray rest = stat.mid(stat.lastIndexOf(')') + 2);
    return !rest.startsWith('Z'); // a zombie has ended
}

// Groups all processes by parent in one pass over /proc, then walks down from the root.
QList<qint64> ProcessMemory::tree(qint64 root) {
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric) {
            children[parentOf(entry)].append(pid);
        }
    }
    QList<qint64> result{root};
    // The list grows while it is walked, which visits the tree level by level; an index stays
    // valid across the appends where an iterator might not. The root comes first and is listed
    // even when it has ended.
    for (int i = 0; i < result.size(); ++i) {
        result.append(children.value(result.at(i)));
    }
    return result;
}

// No root may lie below another one, or the processes they share are counted twice.
qint64 ProcessMemory::treeResidentKb(const QList<qint64> &roots) {
    qint64 total = 0;
    for (const qint64 root : roots) {
        for (const qint64 pid : tree(root)) {
            total += residentKb(pid);
        }
    }
    return total;
}

qint64 ProcessMemory::treeProportionalKb(const QList<qint64> &roots) {
    qint64 total = 0;
    for (const qint64 root : roots) {
        for (const qint64 pid : tree(root)) {
            total += proportionalKb(pid);
        }
    }
    return total;
}

} // namespace movola::bench

#pragma once

#include <QList>
#include <QtGlobal>

namespace movola::bench {

// Memory of processes as the kernel reports it (/proc), in kB.
class ProcessMemory {
public:
    // Resident set size (VmRSS) of `pid`; 0 when the process is gone.
    static qint64 residentKb(qint64 pid);
    // Proportional set size (shared pages split between their users); 0 when unknown.
    static qint64 proportionalKb(qint64 pid);
    // `pid` and every process below it.
    static QList<qint64> tree(qint64 pid);
    static qint64 treeResidentKb(const QList<qint64> &roots);
    static qint64 treeProportionalKb(const QList<qint64> &roots);
    static bool isRunning(qint64 pid);
};

} // namespace movola::bench

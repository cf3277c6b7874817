#include "core/platform/free_memory.h"

#include <QFile>

// Any C library header tells which C library this is (__GLIBC__).
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace movola {

namespace {

#if defined(Q_OS_LINUX)
// One mapping of /proc/self/smaps with what decides whether its pages may go.
struct Mapping {
    quintptr start = 0;
    quintptr end = 0;
    bool readOnlyFile = false;
    qint64 residentKb = 0;
    qint64 ownKb = 0; // anonymous pages: copies the process made of file pages
};

qint64 kilobytes(const QByteArray &line) {
    return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
}

QList<Mapping> readMappings() {
    QList<Mapping> mappings;
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) {
        return mappings;
    }
    // Read whole, then act: unmapping while reading would change the figures still to come.
    const QByteArray text = smaps.readAll();
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        // A mapping's first line starts with its address; the lines of its figures with a name.
        const char first = line.at(0);
        if ((first >= '0' && first <= '9') || (first >= 'a' && first <= 'f')) {
            // "start-end perms offset device inode [path]"
            const QList<QByteArray> fields = line.simplified().split(' ');
            const QList<QByteArray> range = fields.value(0).split('-');
            bool startOk = false;
            bool endOk = false;
            Mapping mapping;
            mapping.start = static_cast<quintptr>(range.value(0).toULongLong(&startOk, 16));
            mapping.end = static_cast<quintptr>(range.value(1).toULongLong(&endOk, 16));
            const QByteArray perms = fields.value(1);
            mapping.readOnlyFile = startOk && endOk && range.size() == 2 && perms.size() == 4 && perms.at(0) == 'r' &&
                                   perms.at(1) != 'w' && fields.value(4) != "0" && fields.value(5).startsWith('/');
            mappings.append(mapping);
        } else if (!mappings.isEmpty() && line.startsWith("Rss:")) {
            mappings.last().residentKb = kilobytes(line);
        } else if (!mappings.isEmpty() && line.startsWith("Anonymous:")) {
            mappings.last().ownKb = kilobytes(line);
        }
    }
    return mappings;
}
#endif

} // namespace

bool FreeMemory::returnToSystem() {
    // First: reading the map of the process allocates, and the allocator gives that back too.
    trimWorkingSet();
#if defined(__GLIBC__)
    // Also the free pages inside the heap, not only its top (glibc 2.8 and later).
    return ::malloc_trim(0) != 0;
#else
    return false;
#endif
}

qint64 FreeMemory::trimWorkingSet() {
#if defined(Q_OS_LINUX)
    qint64 unmapped = 0;
    for (const Mapping &mapping : readMappings()) {
        if (!mapping.readOnlyFile || mapping.ownKb != 0 || mapping.residentKb == 0 || mapping.end <= mapping.start) {
            continue;
        }
        if (::madvise(reinterpret_cast<void *>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED) == 0) {
            unmapped += mapping.residentKb * 1024;
        }
    }
    return unmapped;
#else
    return 0;
#endif
}

} // namespace movola

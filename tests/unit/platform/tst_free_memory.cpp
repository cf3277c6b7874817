// The allocator's free memory and the idle working set handed back to the system, measured by the
// process's resident size and its map.
#include "core/platform/free_memory.h"

#include <QFile>
#include <QTemporaryFile>
#include <QtTest>

#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif
#else
constexpr bool kSanitizedAllocator = false;
#endif

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

#if defined(Q_OS_LINUX)
// The resident kilobytes of the mapping that starts at `start`, from the process's map; -1 if none.
qint64 residentKbOfMapping(const void *start) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray header = QByteArray::number(reinterpret_cast<quintptr>(start), 16) + '-';
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        if (line.startsWith(header)) {
            inside = true;
        } else if (inside && line.startsWith("Rss:")) {
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}
#endif

} // namespace

class TstFreeMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // 64 MB freed in blocks small enough to stay in the heap, below a block still in use: the
    // allocator keeps them resident until asked to give them back.
    void freedHeapGoesBackToTheSystem() {
#if !defined(__GLIBC__) || !defined(Q_OS_LINUX)
        QSKIP("only glibc's allocator keeps freed heap memory and can hand it back");
#else
        if (kSanitizedAllocator) {
            QSKIP("AddressSanitizer's allocator stands in for glibc's and keeps freed blocks in quarantine");
        }
        constexpr std::size_t kBlock = 16 * 1024;
        constexpr int kBlocks = 4096;
        // Through pointers the compiler cannot see through, so that it keeps every call.
        void *(*volatile allocate)(std::size_t) = std::malloc;
        void (*volatile release)(void *) = std::free;
        std::vector<char *> blocks;
        blocks.reserve(kBlocks);
        for (int i = 0; i < kBlocks; ++i) {
            auto *block = static_cast<char *>(allocate(kBlock));
            QVERIFY(block);
            std::memset(block, 1, kBlock);
            blocks.push_back(block);
        }
        // A block of the same size lands right after them and keeps the heap's top in use, so that
        // freeing does not shrink the heap by itself.
        void *pin = allocate(kBlock);
        for (char *block : blocks) {
            release(block);
        }
        const qint64 before = residentBytes();
        QVERIFY(before > 0);

        const bool returned = movola::FreeMemory::returnToSystem();
        const qint64 after = residentBytes();
        release(pin);
        QVERIFY2(before - after > 32 * 1024 * 1024,
                 qPrintable(QStringLiteral("resident %1 MB before, %2 MB after").arg(before >> 20).arg(after >> 20)));
        QVERIFY(returned);
#endif
    }

    // A read-only file mapping loses its resident pages and reads the same afterwards; a mapping
    // with a page of its own (as a relocated table is after its write) keeps that page.
    void workingSetTrimUnmapsCleanFilePagesOnly() {
#if !defined(Q_OS_LINUX)
        QSKIP("the process's map is read from /proc");
#else
        constexpr qsizetype kSize = 4 * 1024 * 1024;
        QTemporaryFile file;
        QVERIFY(file.open());
        QByteArray content(kSize, Qt::Uninitialized);
        for (qsizetype i = 0; i < kSize; ++i) {
            content[i] = static_cast<char>(i * 7 + i / 4096);
        }
        QCOMPARE(file.write(content), kSize);
        QVERIFY(file.flush());

        auto *clean = static_cast<const char *>(::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, file.handle(), 0));
        QVERIFY(clean != MAP_FAILED);
        auto *own = static_cast<char *>(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.handle(), 0));
        QVERIFY(own != MAP_FAILED);
        long sum = 0;
        for (qsizetype i = 0; i < kSize; i += 4096) {
            sum += clean[i] + own[i];
        }
        QVERIFY(sum != 1); // the reads happen
        own[12345] = 'x';
        QCOMPARE(::mprotect(own, kSize, PROT_READ), 0);
        QVERIFY(residentKbOfMapping(clean) >= kSize / 1024);

        const qint64 ownBefore = residentKbOfMapping(own);
        QVERIFY(ownBefore > 0);

        QVERIFY(movola::FreeMemory::trimWorkingSet() >= kSize);
        QCOMPARE(residentKbOfMapping(clean), 0);
        QCOMPARE(residentKbOfMapping(own), ownBefore);
        QCOMPARE(own[12345], 'x');
        QVERIFY(std::memcmp(clean, content.constData(), kSize) == 0);
        QCOMPARE(own[12344], content.at(12344));
        ::munmap(const_cast<char *>(clean), kSize);
        ::munmap(own, kSize);
#endif
    }
};

QTEST_GUILESS_MAIN(TstFreeMemory)
#include "tst_free_memory.moc"

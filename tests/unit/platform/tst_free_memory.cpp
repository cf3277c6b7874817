// The allocator's free memory handed back to the system, measured by the process's resident size.
#include "core/platform/free_memory.h"

#include <QFile>
#include <QtTest>

#include <unistd.h>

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
};

QTEST_GUILESS_MAIN(TstFreeMemory)
#include "tst_free_memory.moc"

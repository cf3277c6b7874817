#include <QCoreApplication>

// Each test class of this executable runs in turn; the exit code counts the failed classes.
int runCachedAsyncValueTests(int argc, char **argv);
int runJwtPayloadTests(int argc, char **argv);
int runSessionRecordsTests(int argc, char **argv);
int runDirectoryRecordsTests(int argc, char **argv);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (auto run : {runCachedAsyncValueTests, runJwtPayloadTests, runSessionRecordsTests, runDirectoryRecordsTests}) {
        failed += run(argc, argv) != 0 ? 1 : 0;
    }
    return failed;
}

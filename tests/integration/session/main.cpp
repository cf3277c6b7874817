#include <QCoreApplication>

// Each test class of this executable runs in turn; the exit code counts the failed classes.
int runBootstrapTokenTests(int argc, char **argv);
int runDirectoriesTests(int argc, char **argv);
int runLoginTests(int argc, char **argv);
int runSessionLifecycleTests(int argc, char **argv);

int main(int argc, char **argv) {
    // With a display, a locked keyring would open a prompt window and the keychain would hang.
    qunsetenv("DISPLAY");
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (auto run : {runBootstrapTokenTests, runDirectoriesTests, runLoginTests, runSessionLifecycleTests}) {
        failed += run(argc, argv) != 0 ? 1 : 0;
    }
    return failed;
}

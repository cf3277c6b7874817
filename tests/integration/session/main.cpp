#include <QCoreApplication>
#include <QString>

// Each test class of this executable runs in turn; the exit code counts the failed classes.
// MOVOLA_TEST_CLASS=<class name> runs one class only (the QtTest arguments then apply to it).
int runBootstrapTokenTests(int argc, char **argv);
int runDirectoriesTests(int argc, char **argv);
int runLoginTests(int argc, char **argv);
int runSessionLifecycleTests(int argc, char **argv);
int runShippedLogsTests(int argc, char **argv);

int main(int argc, char **argv) {
    // With a display, a locked keyring would open a prompt window and the keychain would hang.
    qunsetenv("DISPLAY");
    QCoreApplication app(argc, argv);
    const struct {
        const char *name;
        int (*run)(int, char **);
    } classes[] = {{"TstBootstrapToken", runBootstrapTokenTests},
                   {"TstDirectories", runDirectoriesTests},
                   {"TstLogin", runLoginTests},
                   {"TstSessionLifecycle", runSessionLifecycleTests},
                   {"TstShippedLogs", runShippedLogsTests}};
    const QString only = qEnvironmentVariable("MOVOLA_TEST_CLASS");
    int failed = 0;
    for (const auto &entry : classes) {
        if (!only.isEmpty() && only != QLatin1String(entry.name))
            continue;
        failed += entry.run(argc, argv) != 0 ? 1 : 0;
    }
    return failed;
}

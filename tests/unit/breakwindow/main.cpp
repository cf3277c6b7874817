#include <QCoreApplication>

// Each test class of this executable runs in turn; the exit code counts the failed classes.
int runWebviewOpenTests(int argc, char **argv);
int runWebviewCloseTests(int argc, char **argv);
int runWebviewMessageTests(int argc, char **argv);
int runWindowFocusTests(int argc, char **argv);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (auto run : {runWebviewOpenTests, runWebviewCloseTests, runWebviewMessageTests, runWindowFocusTests}) {
        failed += run(argc, argv) != 0 ? 1 : 0;
    }
    return failed;
}

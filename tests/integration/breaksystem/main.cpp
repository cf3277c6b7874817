#include <QCoreApplication>
#include <QTest>

#include <ctime>
#include <memory>

std::unique_ptr<QObject> makeTstBreakCycle();
std::unique_ptr<QObject> makeTstBreakPresentation();
std::unique_ptr<QObject> makeTstBreakSystem();

// Each test class runs in turn; the exit code counts the classes that failed. The local time zone
// is fixed before the application exists: Bogotá, UTC-5 all year.
int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", "America/Bogota");
    }
    tzset();
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (auto make : {makeTstBreakCycle, makeTstBreakPresentation, makeTstBreakSystem}) {
        const std::unique_ptr<QObject> tests = make();
        failed += QTest::qExec(tests.get(), argc, argv) != 0 ? 1 : 0;
    }
    return failed;
}

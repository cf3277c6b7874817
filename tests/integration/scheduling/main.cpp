#include <QCoreApplication>
#include <QTest>

#include <ctime>
#include <memory>

std::unique_ptr<QObject> makeTstBreakAgendaService();
std::unique_ptr<QObject> makeTstSchedulingDay();
std::unique_ptr<QObject> makeTstQtAudioPlayer();
std::unique_ptr<QObject> makeTstSystemClockWatchdog();

// Each test class runs in turn; the exit code counts the classes that failed. The local time
// zone is fixed before the application exists (tests that need another one switch it per case).
int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", "America/Bogota");
    }
    tzset();
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (auto make : {makeTstBreakAgendaService, makeTstSchedulingDay, makeTstQtAudioPlayer, makeTstSystemClockWatchdog}) {
        const std::unique_ptr<QObject> tests = make();
        failed += QTest::qExec(tests.get(), argc, argv) != 0 ? 1 : 0;
    }
    return failed;
}

#include "test_main.h"

std::unique_ptr<QObject> makeTstBreakAgendaService();
std::unique_ptr<QObject> makeTstSchedulingDay();
std::unique_ptr<QObject> makeTstQtAudioPlayer();
std::unique_ptr<QObject> makeTstSystemClock();

// Tests that need another time zone switch it per case.
int main(int argc, char **argv) {
    return movola::test::runTestClasses(
        argc, argv, {makeTstBreakAgendaService, makeTstSchedulingDay, makeTstQtAudioPlayer, makeTstSystemClock},
        "America/Bogota");
}

#include "test_main.h"

std::unique_ptr<QObject> makeTstBreakCycle();
std::unique_ptr<QObject> makeTstBreakPresentation();
std::unique_ptr<QObject> makeTstBreakSystem();

// Bogotá: UTC-5 all year.
int main(int argc, char **argv) {
    return movola::test::runTestClasses(argc, argv, {makeTstBreakCycle, makeTstBreakPresentation, makeTstBreakSystem},
                                        "America/Bogota");
}

/*
 * Hands the four test class factories to one runner with a fixed time zone, on which expected UTC
 * texts in the tests depend.
 */
#include "test_main.h"

std::unique_ptr<QObject> makeTstBreakCycle();
std::unique_ptr<QObject> makeTstBreakPresentation();
std::unique_ptr<QObject> makeTstBreakSystem();
std::unique_ptr<QObject> makeTstBreakWarmup();

// Bogotá: UTC-5 all year.
int main(int argc, char **argv) {
    return movola::test::runTestClasses(
        argc, argv, {makeTstBreakCycle, makeTstBreakPresentation, makeTstBreakSystem, makeTstBreakWarmup},
        "America/Bogota");
}

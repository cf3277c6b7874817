/*
 * Runs the update check and update install tests in one program.
 */
#include "test_main.h"

std::unique_ptr<QObject> makeTstUpdateCheck();
std::unique_ptr<QObject> makeTstUpdateInstall();

int main(int argc, char **argv) {
    return movola::test::runTestClasses(argc, argv, {makeTstUpdateCheck, makeTstUpdateInstall});
}

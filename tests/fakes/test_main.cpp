/*
 * Builds each test object just before its run and destroys it before the next is made, so the
 * classes share just the application and the process.
 */
#include "test_main.h"

#include <QCoreApplication>
#include <QTest>

#include <ctime>

namespace movola::test {

int runTestClasses(int argc, char **argv, std::initializer_list<TestClassFactory> classes,
                   const char *defaultTimeZone) {
    if (defaultTimeZone && !qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", defaultTimeZone);
    }
    tzset();
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (TestClassFactory make : classes) {
        const std::unique_ptr<QObject> tests = make();
        // qExec returns a count of failures; a class with three failing functions still adds 1.
        failed += QTest::qExec(tests.get(), argc, argv) != 0 ? 1 : 0;
    }
    return failed;
}

} // namespace movola::test

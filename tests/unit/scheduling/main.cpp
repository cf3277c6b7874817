#include "test_registry.h"

#include <QCoreApplication>
#include <QTest>

#include <map>
#include <string>

namespace movola::test {

namespace {
std::map<std::string, TestClassFactory> &registry() {
    static std::map<std::string, TestClassFactory> classes;
    return classes;
}
} // namespace

bool registerTestClass(const char *name, TestClassFactory factory) {
    registry().emplace(name, std::move(factory));
    return true;
}

} // namespace movola::test

// Every registered test class runs in turn; the exit code counts the classes that failed.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (const auto &[name, factory] : movola::test::registry()) {
        const std::unique_ptr<QObject> tests = factory();
        failed += QTest::qExec(tests.get(), argc, argv) != 0 ? 1 : 0;
    }
    return failed;
}

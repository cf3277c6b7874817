// movola-platform-sim as a black box, over HTTP, as the program and the tests use it. Two test
// classes share this executable; a test function named on the command line runs in its own class.
#include <QCoreApplication>
#include <QMetaMethod>
#include <QObject>
#include <QtTest>

#include <memory>
#include <vector>

std::unique_ptr<QObject> createPlatformSimServicesTest();
std::unique_ptr<QObject> createPlatformSimScenariosTest();

namespace {

bool hasTestFunction(const QObject &test, const QByteArray &argument) {
    const QByteArray name = argument.left(argument.indexOf(':') < 0 ? argument.size() : argument.indexOf(':'));
    const QMetaObject *meta = test.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).name() == name)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::unique_ptr<QObject>> tests;
    tests.push_back(createPlatformSimServicesTest());
    tests.push_back(createPlatformSimScenariosTest());

    int failures = 0;
    for (const auto &test : tests) {
        bool namedAny = false;
        bool namedMine = false;
        std::vector<char *> arguments{argv[0]};
        for (int i = 1; i < argc; ++i) {
            bool foreign = false;
            for (const auto &other : tests) {
                if (other != test && hasTestFunction(*other, argv[i]) && !hasTestFunction(*test, argv[i]))
                    foreign = true;
            }
            const bool mine = hasTestFunction(*test, argv[i]);
            namedAny = namedAny || foreign || mine;
            namedMine = namedMine || mine;
            if (!foreign)
                arguments.push_back(argv[i]);
        }
        if (namedAny && !namedMine)
            continue;
        failures += QTest::qExec(test.get(), static_cast<int>(arguments.size()), arguments.data());
    }
    return failures;
}

// One executable for the storage tests that need no desktop session.
#include <QCoreApplication>
#include <QtTest>

#include <memory>

std::unique_ptr<QObject> makeTstAppDatabase();
std::unique_ptr<QObject> makeTstScheduledBreakDao();
std::unique_ptr<QObject> makeTstAuthTokenRetry();

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    int status = 0;
    for (auto make : {makeTstAppDatabase, makeTstScheduledBreakDao, makeTstAuthTokenRetry}) {
        auto test = make();
        status |= QTest::qExec(test.get(), argc, argv);
    }
    return status;
}

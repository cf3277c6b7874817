/*
 * Runs CachedAsyncValue through loading, success, failure and invalidation in virtual time. A
 * Source hands out scripted results, each one virtual second after its call, and counts the calls.
 * A test starts reader coroutines, advances the clock and compares what the readers received with
 * the call count, the held state and the sequence of changed signals. Time moves only where a test
 * advances the clock, so the order of the advances and reads is itself part of each scenario.
 */
#include "core/platform/cached_async_value.h"

#include "test_clock.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <stdexcept>

using namespace std::chrono_literals;
using movola::AsyncSnapshot;
using movola::CachedAsyncValue;
using movola::test::TestClock;

namespace {

// A computation that takes one virtual second and then yields the next number from `results`
// (a negative number is a failure).
struct Source {
    TestClock &clock;
    QList<int> results;
    int calls = 0;

    // The index is taken before the wait, so overlapping computations keep their own results. Past
    // the end of `results` the index itself is returned: with {7}, an unwanted second call would
    // yield 1 rather than 7.
    QCoro::Task<int> compute() {
        const int index = calls++;
        co_await clock.sleepFor(1s);
        const int result = results.value(index, index);
        if (result < 0)
            throw std::runtime_error("failure " + std::to_string(index));
        co_return result;
    }
};

// Turns a snapshot into one comparable word, such as "data:7" or "error:failure 0". Loading is
// tested first, then the value; what is left is treated as an error.
QString describe(const AsyncSnapshot<int> &s) {
    if (s.isLoading())
        return QStringLiteral("loading");
    if (s.hasValue())
        return QStringLiteral("data:%1").arg(*s.value);
    // The message is reached by rethrowing the held exception and catching it here.
    try {
        s.rethrow();
    } catch (const std::exception &e) {
        return QStringLiteral("error:%1").arg(QString::fromStdString(e.what()));
    }
    return QStringLiteral("error:?");
}

// Reads into `out` (coroutines take what they use as parameters: a lambda's captures would be
// gone once the lambda temporary is).
QCoro::Task<> readInto(CachedAsyncValue<int> *value, std::optional<int> *out) {
    *out = co_await value->read();
}

// Leaves `failure` untouched when the read succeeds, so a filled string proves that the read
// threw.
QCoro::Task<> readFailureInto(CachedAsyncValue<int> *value, QString *failure) {
    try {
        co_await value->read();
    } catch (const std::runtime_error &e) {
        *failure = QString::fromStdString(e.what());
    }
}

} // namespace

class TstCachedAsyncValue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The first read starts the computation at 0 ms, the second joins it at 400 ms, and at 1000 ms
    // both receive 7 from a single call.
    void readersDuringLoadingShareOneComputationAndObserversSeeEachChange() {
        TestClock clock;
        Source source{clock, {7}};
        CachedAsyncValue<int> value([&] { return source.compute(); });
        QStringList seen;
        connect(&value, &movola::CachedAsyncValueBase::changed, this, [&] { seen << describe(value.peek()); });

        QVERIFY(!value.isStarted());
        QCOMPARE(source.calls, 0);
        std::optional<int> first;
        std::optional<int> second;
        auto a = readInto(&value, &first);
        clock.advance(400ms);
        auto b = readInto(&value, &second);
        QVERIFY(value.snapshot().isLoading());
        QCOMPARE(value.currentValue(), std::nullopt);
        clock.advance(600ms);
        QCOMPARE(first, 7);
        QCOMPARE(second, 7);
        QCOMPARE(source.calls, 1);
        QCOMPARE(seen, (QStringList{"loading", "data:7"}));

        // Kept: later readers get the held value at once.
        QCOMPARE(value.currentValue(), 7);
        // The clock does not move here, so the read has to finish from the held value.
        QCOMPARE(QCoro::waitFor(value.read()), 7);
        QCOMPARE(source.calls, 1);
    }

    void failureIsKeptUntilInvalidatedThenTheNextReadStartsAfresh() {
        TestClock clock;
        Source source{clock, {-1, 42}};
        CachedAsyncValue<int> value([&] { return source.compute(); });
        QStringList seen;
        connect(&value, &movola::CachedAsyncValueBase::changed, this, [&] { seen << describe(value.peek()); });

        QString failure;
        auto a = readFailureInto(&value, &failure);
        clock.advance(1s);
        QCOMPARE(failure, QStringLiteral("failure 0"));
        QVERIFY(value.snapshot().hasError());
        QCOMPARE(value.currentValue(), std::nullopt);
        // Ten idle seconds would give a timed retry room to show up in the call count.
        clock.advance(10s);
        QCOMPARE(source.calls, 1); // a failure is held, not retried by reading

        value.invalidate();
        QVERIFY(!value.isStarted());
        QCOMPARE(source.calls, 1); // nothing starts until somebody reads
        std::optional<int> result;
        auto b = readInto(&value, &result);
        clock.advance(1s);
        QCOMPARE(result, 42);
        QCOMPARE(source.calls, 2);
        // The two "loading" entries in a row have different causes: invalidate() drops the error,
        // then the next read starts the second computation.
        QCOMPARE(seen, (QStringList{"loading", "error:failure 0", "loading", "loading", "data:42"}));
    }

    // The first computation runs from 0 to 1000 ms. The invalidation at 500 ms leads to a second
    // one that ends at 1500 ms, and only its 2 may reach the reader.
    void invalidateWhileLoadingDropsTheOldResultAndWaitingReadersFollowTheNewOne() {
        TestClock clock;
        Source source{clock, {1, 2}};
        CachedAsyncValue<int> value([&] { return source.compute(); });
        std::optional<int> waiting;
        auto a = readInto(&value, &waiting);
        clock.advance(500ms);
        value.invalidate();
        // Retrying turns the real event loop without moving virtual time, so the second
        // computation still starts at 500 ms.
        QTRY_COMPARE(source.calls, 2); // the waiting reader starts the next computation
        clock.advance(500ms);          // the first computation ends here: its 1 must not be published
        QCOMPARE(waiting, std::nullopt);
        QVERIFY(value.peek().isLoading());
        clock.advance(500ms);
        QCOMPARE(waiting, 2);
        QCOMPARE(value.currentValue(), 2);
    }

    void invalidateOfAnUnreadValueTellsNobody() {
        TestClock clock;
        Source source{clock, {}};
        CachedAsyncValue<int> value([&] { return source.compute(); });
        QSignalSpy spy(&value, &movola::CachedAsyncValueBase::changed);
        value.invalidate();
        QCOMPARE(spy.count(), 0);
        // An unread value also peeks as loading; isStarted() is what tells the two apart, and
        // peeking starts nothing.
        QVERIFY(value.peek().isLoading());
        QCOMPARE(source.calls, 0);
    }
};

#include "tst_cached_async_value.moc"

int runCachedAsyncValueTests(int argc, char **argv) {
    TstCachedAsyncValue test;
    return QTest::qExec(&test, argc, argv);
}

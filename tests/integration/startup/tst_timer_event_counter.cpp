// The timer-event counter a benchmark switches on through the environment: off without it; with
// it, timer events counted by receiving class and the report rewritten on SIGUSR1 and at the end.
#include "app/timer_event_counter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

using movola::TimerEventCounter;

namespace {

QString readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// A receiver of its own class, to tell the counts apart.
class Ticker final : public QObject {
    Q_OBJECT
protected:
    void timerEvent(QTimerEvent *) override { ++ticks; }

public:
    int ticks = 0;
};

class TstTimerEventCounter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void offWithoutTheVariable() {
        qunsetenv(TimerEventCounter::kReportVariable);
        QVERIFY(!TimerEventCounter::fromEnvironment());
    }

    void countsByClassAndReportsOnSignalAndAtTheEnd() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("timers.txt"));
        qputenv(TimerEventCounter::kReportVariable, path.toLocal8Bit());
        auto counter = TimerEventCounter::fromEnvironment();
        qunsetenv(TimerEventCounter::kReportVariable);
        QVERIFY(counter);
        QCOMPARE(readFile(path), QStringLiteral("total 0\n"));

        Ticker ticker;
        const int id = ticker.startTimer(1);
        QTRY_VERIFY(ticker.ticks >= 3);
        ticker.killTimer(id);
        int singleShots = 0;
        QTimer::singleShot(1, this, [&] { ++singleShots; });
        QTRY_COMPARE(singleShots, 1);

        // The report is written when the signal is handled in the event loop, not before.
        QFile::remove(path);
        std::raise(SIGUSR1);
        QTRY_VERIFY(QFile::exists(path));
        const QString report = readFile(path);
        QVERIFY2(report.contains(QStringLiteral("\n%1 Ticker\n").arg(ticker.ticks)), qPrintable(report));
        QVERIFY2(report.startsWith(QStringLiteral("total %1\n").arg(counter->total())), qPrintable(report));
        QVERIFY(counter->total() >= ticker.ticks + singleShots);

        QFile::remove(path);
        counter.reset();
        QVERIFY(readFile(path).startsWith(QStringLiteral("total ")));
    }
};

QTEST_MAIN(TstTimerEventCounter)
#include "tst_timer_event_counter.moc"

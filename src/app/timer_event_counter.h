#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace movola {

// Counts the timer events this process delivers, by the class of the object that receives them,
// so that a benchmark can tell how often an idle program wakes itself up. Off unless the
// environment names a report file (kReportVariable): then every SIGUSR1 and the end of the
// program rewrite that file with the counts so far. Costs nothing when off.
class TimerEventCounter final : public QObject {
    Q_OBJECT
public:
    static constexpr auto kReportVariable = "MOVOLA_TIMER_REPORT";

    // A counter installed on the application when the report variable is set, else none.
    static std::unique_ptr<TimerEventCounter> fromEnvironment();

    explicit TimerEventCounter(QString reportPath, QObject *parent = nullptr);
    ~TimerEventCounter() override;

    // "total <n>" then one "<count> <class>" line per receiving class, most frequent first.
    QByteArray report() const;
    bool writeReport() const;
    qint64 total() const { return _total; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void listenForReportSignal();

    QString _reportPath;
    qint64 _total = 0;
    // Class names are static strings of the meta-objects: their addresses are stable keys.
    QHash<const char *, qint64> _byClass;
    QSocketNotifier *_signalNotifier = nullptr;
};

} // namespace movola

#pragma once

#include <QObject>

class QSocketNotifier;

namespace movola::platformsim {

// Turns SIGTERM and SIGINT into a normal quit of the event loop, so that the simulator ends with
// exit code 0 when a test or the demo stops it. Does nothing where those signals do not exist.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void stopRequested();

private:
    QSocketNotifier *_notifier = nullptr;
};

} // namespace movola::platformsim

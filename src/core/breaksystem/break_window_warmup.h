#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace movola {

class AudioService;
class Clock;
class Timer;
class WebviewManager;

// Has the break window's browser started shortly before each break is due, so that the window
// opens on a browser that is already up instead of starting one cold. Follows the scheduler: a
// break armed further away than the lead time (a postponement, a new agenda) ends a browser
// prepared for an earlier one, and so does a stopped scheduler (a cancel, a logout). The open
// itself stays the window manager's: it takes the prepared browser when it finds one. The break
// sound is prepared alongside while the person has it on, and released alike.
class BreakWindowWarmup : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kLead{20};

    // Whether the person has the break sound on, asked at each warm-up.
    using SoundWanted = std::function<QCoro::Task<bool>()>;

    // All outlive the warm-up.
    BreakWindowWarmup(Clock &clock, WebviewManager &webviewManager, AudioService &audio, SoundWanted soundWanted,
                      QObject *parent = nullptr);
    ~BreakWindowWarmup() override;

    // The scheduler's timer now waits for a break due at `dueAt`.
    void onBreakArmed(const QDateTime &dueAt);
    // No break is coming: ends what was prepared and forgets the armed one.
    void cancel();

    // True from preparing until the next cancel or re-arm.
    bool isWarm() const { return _warm; }

private:
    void warm();
    void release();
    void stopTimer();
    QCoro::Task<> prepareSound();

    Clock &_clock;
    WebviewManager &_webviewManager;
    AudioService &_audio;
    SoundWanted _soundWanted;
    // Counts the warm-ups, so that a late answer about the sound serves only its own.
    quint64 _generation = 0;
    std::unique_ptr<Timer> _timer;
    bool _warm = false;
};

} // namespace movola

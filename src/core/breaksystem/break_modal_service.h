#pragma once

#include "core/scheduling/department_preferences.h"
#include "core/storage/scheduled_break.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace movola {

class AppLogger;
class AppVersionCache;
class AudioService;
class AuthNotifier;
class AuthService;
class BreakAgendaService;
class BreakPromptNotifier;
class BreakScheduler;
class BreakSoundSettingsService;
class BreakWindowWarmup;
class Clock;
class DatabaseService;
class WebviewManager;

// What happens when a break is due: starts the agenda and the scheduler with the break system,
// and for each break that fires plays the sound, writes the "break_triggered" line, opens the
// break page with the user's tokens and marks the break executed. It remembers the break on
// screen (`_movola`) so that a postpone message from the page moves exactly that break five
// minutes later, at most twice.
class BreakModalService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPostponeDelay{300};
    static constexpr int kPostponeDelayMinutes = 5;
    static constexpr int kMaxPostpones = 2;
    static constexpr std::chrono::seconds kPostponeCloseTimeout{1};

    // Everything the service works with; every reference outlives the service.
    struct Collaborators {
        Clock &clock;
        DatabaseService &database;
        WebviewManager &webviewManager;
        AuthService &authService;
        AuthNotifier &authNotifier;
        BreakSoundSettingsService &soundSettings;
        AudioService &audio;
        AppVersionCache &versionCache;
        AppLogger &logger;
        BreakPromptNotifier &breakPrompt;
    };

    // The break on screen, or being opened.
    struct MovolaContext {
        qint64 breakId = 0;
        // The instant for which the break fired, as read from the store.
        QDateTime scheduledAt;
        QString url;
        std::optional<QString> meta;
        // Tells two showings of the same break apart.
        quint64 sequence = 0;
    };

    explicit BreakModalService(Collaborators collaborators, QObject *parent = nullptr);
    ~BreakModalService() override;

    // Where the scheduler hands programming errors (the program's global error hook).
    void setSchedulerErrorHook(std::function<void(std::exception_ptr)> hook);

    // Clears every stored break, rebuilds today's agenda and starts the scheduler. No window is
    // opened. Failures are printed and rethrown.
    QCoro::Task<> start(DepartmentPreferences preferences);
    // Stops the scheduler and closes the break window. `_movola` is kept.
    void stop();
    // Rebuilds today's agenda from `preferences` without clearing other days' executed rows
    // first, and restarts the scheduler: for a program that stays up across midnight.
    QCoro::Task<> rebuildForNewDay(DepartmentPreferences preferences);

    // The scheduler's callback.
    QCoro::Task<> handleBreakTriggered(qint64 breakId, std::optional<QString> meta, QDateTime scheduledAt);

    // The break page address for opening it by hand; failures are printed and rethrown.
    QCoro::Task<QString> getNextBreakUrl();
    // "total_executed" and "today_executed"; both 0 on failure or before the first start.
    QCoro::Task<QMap<QString, qint64>> getStats();
    // Every stored break; empty on failure or before the first start.
    QCoro::Task<QList<ScheduledBreak>> getScheduledBreaks();
    // The local instant of the next pending break, or none.
    QCoro::Task<std::optional<QDateTime>> getNextBreakTime();

    const std::optional<MovolaContext> &movola() const { return _movola; }
    bool skipExecutionMark() const { return _skipExecutionMark; }
    // The scheduler, once the first start has created it.
    BreakScheduler *scheduler() const { return _scheduler.get(); }
    BreakWindowWarmup *warmup() const { return _warmup.get(); }

    QCoro::Task<> _showBreak(qint64 breakId, std::optional<QString> meta, QDateTime scheduledAt);
    QCoro::Task<QString> _buildWebViewUrl();
    QCoro::Task<> _handleMovolaPostponed(MovolaContext context, std::optional<nlohmann::ordered_json> record);
    // The close callback given with each window (the window manager runs it for that window
    // only): clears `_movola` when it still holds that showing.
    QCoro::Task<> _onWindowClosedFor(MovolaContext context);

    // The organisation claim of the id token, for the console only; the signature is not checked.
    static std::optional<QString> _extractOrgIdFromIdToken(const QString &idToken);
    // `meta` with the postpone members set: existing members keep their place, new ones are
    // appended in the order postponed, delayMinutes, postponedAt, postponeCount, parentBreakId,
    // originalScheduledAt, postponeAction.
    static QString _composePostponeMeta(nlohmann::ordered_json meta,
                                        const std::optional<nlohmann::ordered_json> &record, const QDateTime &previous,
                                        qint64 breakId, int count, const QDateTime &now);
    // "postponeCount": an integer as it is, a decimal text parsed (0 when it does not parse), else 0.
    static int _extractPostponeCount(const nlohmann::ordered_json &meta);
    static nlohmann::ordered_json _decodeMeta(const std::optional<QString> &text);

    // True when stop() or a new start() came after `generation` was read: a break handled since
    // then belongs to a run that is over and must not open, mark or log anybody out.
    bool stoppedSince(quint64 generation) const { return generation != _runGeneration; }

private:
    QCoro::Task<> _ensureAgenda();
    // Opens the page after the current event; completes when the window manager has, with its failure.
    QCoro::Task<> _openWindow(MovolaContext context, quint64 generation);
    // _buildWebViewUrl for a break of run `generation`: gives up (BreakAbandoned) once that run is
    // over, before the session-expiry handling could log out a user who already left.
    QCoro::Task<QString> buildUrlFor(std::optional<quint64> generation);
    QCoro::Task<> showBreakIn(quint64 generation, qint64 breakId, std::optional<QString> meta, QDateTime scheduledAt);
    void printAbandoned(qint64 breakId) const;

    Collaborators _c;
    std::function<void(std::exception_ptr)> _schedulerErrorHook;
    std::unique_ptr<BreakAgendaService> _agenda;
    std::unique_ptr<BreakScheduler> _scheduler;
    // Starts the window's browser shortly before each break the scheduler arms.
    std::unique_ptr<BreakWindowWarmup> _warmup;

    std::optional<MovolaContext> _movola;
    bool _skipExecutionMark = false;
    // The break whose window `_showBreak` is waiting for, if any.
    std::optional<qint64> _openingBreakId;
    quint64 _showSequence = 0;
    // The showing whose break a postponement has moved and whose window is closing: it is no
    // longer a break on screen to be marked executed when another break replaces it.
    std::optional<quint64> _postponingSequence;
    // Moves on at every start and stop, so that work begun before one does not restart the
    // scheduler after it.
    quint64 _runGeneration = 0;
    // Between a successful start and the next stop.
    bool _running = false;
};

} // namespace movola

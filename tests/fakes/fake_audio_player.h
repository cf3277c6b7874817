#pragma once

#include "core/platform/audio_player.h"
#include "core/platform/one_shot_signal.h"
#include "core/platform/platform_error.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace movola::test {

// What the fake players of one test did, shared by every player that its factory creates.
struct FakeAudioLog {
    int playersCreated = 0;
    // One entry per call: "releaseMode:stop", "volume:1", "stop", "play:<asset>".
    QStringList calls;
    // The sound that plays now (empty when none): a play replaces it, stop() ends it.
    QString playing;
    // Fault switches: the next N preparations (setReleaseMode) or plays throw PlatformError.
    int failPreparations = 0;
    int failPlays = 0;
    // When set, a play starts only once the gate completes (never, for a device that never
    // starts); `onPlay` runs when a play is asked for.
    std::shared_ptr<OneShotSignal> startGate;
    std::function<void()> onPlay;
    // Apart from `calls`, whose order the break's own steps are checked by: the assets prepared
    // ahead of a play, and how often what was prepared was let go.
    QStringList prepared;
    int releasedPrepared = 0;
};

// An AudioPlayer that plays nothing and writes what it was asked to do into a FakeAudioLog.
class FakeAudioPlayer final : public AudioPlayer {
public:
    explicit FakeAudioPlayer(std::shared_ptr<FakeAudioLog> log) : _log(std::move(log)) { ++_log->playersCreated; }

    // A factory for AudioService whose players all write into `log`.
    static AudioPlayerFactory factory(std::shared_ptr<FakeAudioLog> log) {
        return [log]() -> std::unique_ptr<AudioPlayer> { return std::make_unique<FakeAudioPlayer>(log); };
    }

    void setReleaseMode(ReleaseMode) override {
        if (_log->failPreparations > 0) {
            --_log->failPreparations;
            throw PlatformError(QStringLiteral("no audio output device"));
        }
        _log->calls << QStringLiteral("releaseMode:stop");
    }
    void setVolume(double volume) override { _log->calls << QStringLiteral("volume:") + QString::number(volume); }
    void stop() override {
        _log->calls << QStringLiteral("stop");
        _log->playing.clear();
    }
    void prepareAsset(const QString &assetPath) override { _log->prepared << assetPath; }
    void releasePrepared() override { ++_log->releasedPrepared; }
    QCoro::Task<> playAsset(QString assetPath) override {
        if (_log->onPlay) {
            _log->onPlay();
        }
        if (auto gate = _log->startGate) {
            co_await gate->wait();
        }
        if (_log->failPlays > 0) {
            --_log->failPlays;
            throw PlatformError(QStringLiteral("cannot play ") + assetPath);
        }
        if (!_log->playing.isEmpty()) {
            // A real device would mix two sounds; the service must stop the first one itself.
            _log->calls << QStringLiteral("overlap");
        }
        _log->calls << QStringLiteral("play:") + assetPath;
        _log->playing = assetPath;
        co_return;
    }

private:
    std::shared_ptr<FakeAudioLog> _log;
};

} // namespace movola::test

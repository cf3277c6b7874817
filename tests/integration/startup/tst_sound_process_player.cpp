// The break sound played by a child: the real movola-sound started with --play-sound plays the
// shipped sound, tells the parent once it plays, and ends with its sound; failures of the child
// reach the caller as the player's errors. The tray program itself links no media library.
#include "await_task.h"

#include "core/platform/clock.h"
#include "core/platform/platform_error.h"
#include "core/platform/sound_process_player.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

using movola::PlatformError;
using movola::SoundProcessPlayer;
using movola::SystemClock;
using movola::test::awaitTask;

namespace {

// The processes whose parent is this test.
QStringList childPids() {
    QStringList pids;
    const QString self = QString::number(::getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (entry.toInt() > 0 && stat.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
            if (fields.size() > 1 && fields.at(1) == self.toLatin1()) {
                pids << entry;
            }
        }
    }
    return pids;
}

int childProcesses() {
    return static_cast<int>(childPids().size());
}

} // namespace

class TstSoundProcessPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void childPlaysTheShippedSoundAndEndsWithIt() {
        SystemClock clock;
        SoundProcessPlayer player(clock, QStringLiteral(MOVOLA_SOUND_EXECUTABLE));
        player.setVolume(0.5);
        QCOMPARE(childProcesses(), 0);
        awaitTask(player.playAsset(QStringLiteral("sounds/workout_sound.mp3")));
        QCOMPARE(childProcesses(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(childProcesses(), 0, 20000);
    }

    // A child prepared ahead plays on its cue; one that is let go, or prepared for another
    // sound, ends without playing.
    void preparedChildPlaysOnItsCue() {
        SystemClock clock;
        SoundProcessPlayer player(clock, QStringLiteral(MOVOLA_SOUND_EXECUTABLE));
        player.prepareAsset(QStringLiteral("sounds/workout_sound.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(childProcesses(), 1, 5000);
        const QStringList prepared = childPids();
        // Prepared again: the waiting child serves.
        player.prepareAsset(QStringLiteral("sounds/workout_sound.mp3"));
        QTest::qWait(1000); // loaded and waiting: it must not play by itself
        QCOMPARE(childPids(), prepared);
        awaitTask(player.playAsset(QStringLiteral("sounds/workout_sound.mp3")));
        QCOMPARE(childProcesses(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(childProcesses(), 0, 20000);

        player.prepareAsset(QStringLiteral("sounds/workout_sound.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(childProcesses(), 1, 5000);
        player.releasePrepared();
        QTRY_COMPARE_WITH_TIMEOUT(childProcesses(), 0, 5000);

        // Prepared for a sound that does not exist: the play asks a fresh child, whose error it reports.
        player.prepareAsset(QStringLiteral("sounds/none.mp3"));
        try {
            awaitTask(player.playAsset(QStringLiteral("sounds/none.mp3")));
            QFAIL("the play succeeded");
        } catch (const PlatformError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("sound asset not found")), qPrintable(error.message()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(childProcesses(), 0, 20000);
    }

    // The prepared child ends with the program that prepared it, without a cue.
    void preparedChildEndsWithItsProgram() {
        QProcess shell;
        // The child's input is the pipe that the shell's end closes.
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("\"$0\" --play-sound sounds/workout_sound.mp3 1 --on-cue & echo $!; "
                                                          "sleep 1"),
                     QStringLiteral(MOVOLA_SOUND_EXECUTABLE)});
        QVERIFY(shell.waitForFinished(10000));
        const qint64 pid = shell.readAllStandardOutput().trimmed().toLongLong();
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)), 10000);
    }

    void failuresReachTheCaller_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("asset");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing asset") << QStringLiteral(MOVOLA_SOUND_EXECUTABLE) << "sounds/none.mp3"
                                       << "sound asset not found: sounds/none.mp3";
        QTest::newRow("outside the assets") << QStringLiteral(MOVOLA_SOUND_EXECUTABLE) << "../CMakeLists.txt"
                                            << "sound asset not found";
        QTest::newRow("no such program") << "/nonexistent/movola" << "sounds/workout_sound.mp3" << "cannot play";
        QTest::newRow("a program that never plays") << "/bin/true" << "sounds/workout_sound.mp3"
                                                    << "the sound process ended before playing";
    }
    void failuresReachTheCaller() {
        QFETCH(QString, program);
        QFETCH(QString, asset);
        QFETCH(QString, why);
        SystemClock clock;
        SoundProcessPlayer player(clock, program);
        try {
            awaitTask(player.playAsset(asset));
            QFAIL("the play succeeded");
        } catch (const PlatformError &error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("cannot play ") + asset), qPrintable(error.message()));
            QVERIFY2(error.message().contains(why), qPrintable(error.message()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(childProcesses(), 0, 20000);
    }

    // Nor the SVG library, which the image plugin loads when a picture is first drawn.
    void trayProgramLinksNeitherTheMediaNorTheSvgLibrary() {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), QStringLiteral(MOVOLA_EXECUTABLE)});
        QVERIFY(readelf.waitForFinished(20000));
        const QByteArray dynamic = readelf.readAllStandardOutput();
        QVERIFY2(dynamic.contains("libQt6Widgets"), dynamic.constData());
        QVERIFY2(!dynamic.contains("libQt6Multimedia"), dynamic.constData());
        QVERIFY2(!dynamic.contains("libQt6Svg"), dynamic.constData());
    }
};

QTEST_GUILESS_MAIN(TstSoundProcessPlayer)
#include "tst_sound_process_player.moc"

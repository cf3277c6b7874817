// The update dialogs as the user meets them: the tray check with the window hidden, the offer,
// "Recordar luego" and the next start, silent mode while the window is on screen, a failed
// download, and the prompted update in Spanish and English.
#include "console_capture.h"
#include "memory_preferences_store.h"
#include "platform_sim_process.h"
#include "recording_launcher.h"
#include "temp_app_paths.h"

#include "core/config/environment_store.h"
#include "gui/shell/app_localizations.h"
#include "gui/updates/update_check_gate.h"
#include "gui/updates/update_tray_flow.h"

#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace movola;
using movola::test::ConsoleCapture;
using movola::test::MemoryPreferencesStore;
using movola::test::PlatformSimProcess;
using movola::test::RecordingLauncher;
using movola::test::TempAppPaths;

namespace {

// Upper limit in milliseconds for each polled wait; these flows include requests to the simulator
// process and a download.
constexpr int kTimeout = 20000;

// The program's update parts around one main window, with the tray dialog frame of the window
// service: the window comes up for a dialog and hides again if it was hidden.
struct FlowRig {
    // Members are initialised in the order they are declared below, not in the order written here.
    // Each part is built from earlier ones: the service from clock, paths, launcher and versions,
    // then the deferral and presenter, the flow from those three, and the tray from the flow.
    FlowRig()
        : updates(clock, paths, launcher, versions, {},
                  [] {
                      // Matches the --app-version and --app-build the simulator is started with.
                      // The offer shows it as "3.1.0+60".
                      return AppVersionCache::Reading{QStringLiteral("3.1.0"), QStringLiteral("60")};
                  }),
          deferral(preferences, clock),
          presenter(updates, clock), flow{updates, deferral, presenter, [this] { ++closedForInstaller; }},
          tray(flow, clock,
               {[this] { return !window.isVisible(); },
                [this]() -> QCoro::Task<QPointer<QWidget>> {
                    // The window belongs to the rig; the QPointer turns null by itself if the
                    // window is destroyed while a flow still holds it.
                    window.show();
                    co_return QPointer<QWidget>(&window);
                },
                [this](bool wasHidden) {
                    // A window that was already on screen before the check must stay there.
                    if (wasHidden) {
                        window.hide();
                    }
                }}) {
        window.resize(800, 600);
    }

    // Returns null both when the card does not exist and when it is hidden, so !dialog(name) reads
    // as "not on screen".
    QWidget *dialog(const char *name) const {
        QWidget *card = window.findChild<QWidget *>(QLatin1String(name));
        return card && card->isVisible() ? card : nullptr;
    }
    // Matches the caption exactly, in the language loaded at the time. True means that the button
    // was found and click() was called; what follows from it may come later, so tests wait for it
    // separately.
    bool click(const char *dialogName, const QString &buttonText) const {
        QWidget *card = dialog(dialogName);
        if (!card) {
            return false;
        }
        for (QPushButton *button : card->findChildren<QPushButton *>()) {
            if (button->text() == buttonText) {
                button->click();
                return true;
            }
        }
        return false;
    }
    // Empty when the dialog is not on screen. Labels come first and then buttons, not in reading
    // order, so it suits contains() and not a comparison of the whole text.
    QString texts(const char *dialogName) const {
        QStringList all;
        if (QWidget *card = dialog(dialogName)) {
            for (QLabel *label : card->findChildren<QLabel *>()) {
                all.append(label->text());
            }
            for (QPushButton *button : card->findChildren<QPushButton *>()) {
                all.append(button->text());
            }
        }
        return all.join(QLatin1Char('\n'));
    }

    // The order of these members matters twice. They are built from top to bottom, and destroyed
    // in reverse: the tray flow goes first, then the window with everything parented to it, and
    // only then the flow and services those were using.
    SystemClock clock;
    TempAppPaths paths;
    RecordingLauncher launcher;
    AppVersionCache versions;
    MemoryPreferencesStore preferences;
    AppUpdateService updates;
    UpdateDeferralService deferral;
    UpdateFlowPresenter presenter;
    // Counts the requests to close the program for the installer. Nothing really quits, so a test
    // can go on checking afterwards.
    int closedForInstaller = 0;
    UpdateFlowContext flow;
    QWidget window;
    UpdateTrayFlow tray;
};

// Runs a flow to its end in the background; `done` turns true when it ended.
QCoro::Task<> running(QCoro::Task<> task, bool &done) {
    // The flag is set only after a normal end. The caller must keep it alive for as long as the
    // task can run, which the tests do by declaring it first.
    co_await std::move(task);
    done = true;
}

} // namespace

// One simulator process serves all the tests, while each test builds its own FlowRig. State that
// outlives a rig, namely the language, the gate's once-per-process mark, the simulator's scenario
// and the environment, is therefore set anew in init().
class TstUpdateFlows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A failure here makes Qt Test skip all the test functions, so none of them has to check that
    // the simulator is running.
    void initTestCase() { QVERIFY2(_sim.start(), qPrintable(_sim.errorString())); }
    void init() {
        AppLocalizations::load(QStringLiteral("es"));
        // The gate checks only once per process. Without this, only the first test to start a gate
        // would see it do anything.
        UpdateCheckGate::resetForTests();
        QVERIFY(_sim.reset());
        // Prompt mode is the default for each test; those about silent mode load the environment
        // again.
        loadEnvironment(QStringLiteral("prompt"));
    }
    void cleanupTestCase() { EnvironmentStore::instance().reset(); }

    void trayCheckWithTheWindowHidden() {
        // A slow answer keeps the checking dialog on screen long enough to be seen.
        QVERIFY(_sim.setSettings(QJsonObject{{QStringLiteral("slowMs"), 1500}}));
        QVERIFY(_sim.setScenario(QStringLiteral("slow-update")));
        FlowRig rig;
        // The starting point matters: the window has to come up for the dialog and be hidden again
        // at the end.
        QVERIFY(!rig.window.isVisible());
        bool done = false;
        auto flow = running(rig.tray.checkForUpdatesFromTray(), done);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dialog("updateCheckingDialog"), kTimeout);
        QVERIFY(rig.window.isVisible());
        QVERIFY(rig.tray.checkingDialogOpen());
        QVERIFY(rig.texts("updateCheckingDialog").contains(QStringLiteral("Buscando actualizaciones...")));
        // The second dialog must replace the first, not lie on top of it, which the next line
        // checks.
        QTRY_VERIFY_WITH_TIMEOUT(rig.dialog("updateUpToDateDialog"), kTimeout);
        QVERIFY(!rig.dialog("updateCheckingDialog"));
        QVERIFY(rig.texts("updateUpToDateDialog").contains(QStringLiteral("No hay actualizaciones disponibles.")));
        QVERIFY(rig.click("updateUpToDateDialog", QStringLiteral("Entendido")));
        // The flow ends only after the click, and the window's state is looked at after that, once
        // the tray has had its chance to hide it.
        QTRY_VERIFY_WITH_TIMEOUT(done, kTimeout);
        QVERIFY(!rig.window.isVisible());
        QVERIFY(!rig.tray.checkingDialogOpen());
    }

    // A check that cannot reach the metadata ends for the user like one that found nothing: the
    // same "up to date" dialog, and no failure dialog to wait for.
    void trayCheckWhenTheMetadataCannotBeFetched() {
        QVERIFY(_sim.setScenario(QStringLiteral("update-unavailable")));
        FlowRig rig;
        bool done = false;
        auto flow = running(rig.tray.checkForUpdatesFromTray(), done);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dialog("updateUpToDateDialog"), kTimeout);
        QVERIFY(rig.click("updateUpToDateDialog", QStringLiteral("Entendido")));
        QTRY_VERIFY_WITH_TIMEOUT(done, kTimeout);
        QVERIFY(rig.launcher.starts.isEmpty());
    }

    // Goes through three stages on one rig, so that the postponement stored by the first is still
    // there for the others: postponing in the tray, a simulated new start, and the tray once more.
    void remindLaterInTheTrayThenANewStart() {
        QVERIFY(_sim.setScenario(QStringLiteral("update-newer")));
        FlowRig rig;
        bool done = false;
        auto flow = running(rig.tray.checkForUpdatesFromTray(), done);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dialog("updateAvailableDialog"), kTimeout);
        const QString texts = rig.texts("updateAvailableDialog");
        QVERIFY2(texts.contains(QStringLiteral("Actualización disponible")) &&
                     texts.contains(QStringLiteral("3.1.0+60")) && texts.contains(QStringLiteral("3.1.1+61")),
                 qPrintable(texts));
        QVERIFY(rig.click("updateAvailableDialog", QStringLiteral("Recordar luego")));
        QTRY_VERIFY_WITH_TIMEOUT(done, kTimeout);
        QVERIFY(!rig.window.isVisible());
        // The postponement is tied to one release by its full version. silentMode uses the same
        // key to show that a different release is not held back.
        QCOMPARE(rig.preferences.getString(QStringLiteral("update_deferred_version_full")).value_or(QString()),
                 QStringLiteral("3.1.1+61"));

        // A new start of the program within the 24 h: the gate stays silent for that release...
        ConsoleCapture console;
        // Makes the next gate behave as in a fresh process, while the rig's preferences stay as
        // they were.
        UpdateCheckGate::resetForTests();
        auto *gate = new UpdateCheckGate(rig.flow, new QLabel(QStringLiteral("page")), &rig.window);
        gate->start();
        // The gate shows nothing in this case, so its console line is the sign that the check has
        // finished. Only after it does the missing dialog on the next line prove anything.
        QTRY_VERIFY_WITH_TIMEOUT(console.contains(QStringLiteral("ℹ️ [Updater] Prompt pospuesto para 3.1.1+61.")),
                                 kTimeout);
        QVERIFY(!rig.dialog("updateAvailableDialog"));
        // ... and a second gate in the same process checks nothing.
        console.clear();
        // This time the gate's mark is not reset, unlike before the first gate, so the one created
        // next must stay idle.
        delete gate;
        (new UpdateCheckGate(rig.flow, nullptr, &rig.window))->start();
        QTest::qWait(200);
        // filter() with a string looks for plain text, so the brackets are literal and not a
        // pattern.
        QVERIFY(console.lines().filter(QStringLiteral("[Updater]")).isEmpty());

        // The tray still offers it.
        done = false;
        // The postponement for 3.1.1+61 is still stored here, but a check the user asks for does
        // not heed it.
        auto again = running(rig.tray.checkForUpdatesFromTray(), done);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dialog("updateAvailableDialog"), kTimeout);
        QVERIFY(rig.click("updateAvailableDialog", QStringLiteral("Recordar luego")));
        QTRY_VERIFY_WITH_TIMEOUT(done, kTimeout);
    }

    void silentMode_data() {
        QTest::addColumn<bool>("windowVisible");
        QTest::newRow("window on screen: the dialog instead") << true;
        QTest::newRow("window hidden: installed at once") << false;
    }

    // With the window on screen, silent mode has to ask first; with it hidden, it installs without
    // a dialog. Both rows start from the same stored postponement.
    void silentMode() {
        QFETCH(bool, windowVisible);
        loadEnvironment(QStringLiteral("silent"));
        QVERIFY(_sim.setScenario(QStringLiteral("update-newer")));
        FlowRig rig;
        // A postponement that is still running, one hour or 3600000 ms ahead, but for 3.0.0+1. It
        // must not hold back 3.1.1+61, and it gives the hidden row something that has to be
        // cleared.
        rig.preferences.setString(QStringLiteral("update_deferred_version_full"), QStringLiteral("3.0.0+1"));
        rig.preferences.setInt(QStringLiteral("update_deferred_until_ms"), rig.clock.nowMsSinceEpoch() + 3600000);
        if (windowVisible) {
            rig.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        }
        (new UpdateCheckGate(rig.flow, nullptr, &rig.window))->start();
        if (windowVisible) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.dialog("updateAvailableDialog"), kTimeout);
            QVERIFY(rig.launcher.starts.isEmpty());
            QVERIFY(rig.click("updateAvailableDialog", QStringLiteral("Recordar luego")));
            // A gate gives the test no task to wait on, so the end of the flow is seen in the
            // stored version changing from 3.0.0+1 to 3.1.1+61.
            QTRY_COMPARE_WITH_TIMEOUT(
                rig.preferences.getString(QStringLiteral("update_deferred_version_full")).value_or(QString()),
                QStringLiteral("3.1.1+61"), kTimeout);
            QCOMPARE(rig.closedForInstaller, 0);
            // The checks below describe an installation, which the visible row must not reach.
            return;
        }
        // Waits for the request to close; by then the installer must have been started, exactly
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(rig.closedForInstaller, 1, kTimeout);
        QCOMPARE(rig.launcher.starts.size(), 1);
        QVERIFY(!rig.window.isVisible());
        // Every installation clears the postponement first.
        QVERIFY(rig.preferences.values.isEmpty());
    }

    // A silent failure is only logged and postponed: no dialog, no installer and no request to
    // close.
    void failedSilentUpdateWaitsFourHours() {
        loadEnvironment(QStringLiteral("silent"));
        QVERIFY(_sim.setScenario(QStringLiteral("update-bad-checksum")));
        FlowRig rig;
        ConsoleCapture console;
        (new UpdateCheckGate(rig.flow, nullptr, &rig.window))->start();
        // Matches up to "esperado=" only, because the digests that follow depend on the file
        // served.
        QTRY_VERIFY_WITH_TIMEOUT(
            console.contains(QStringLiteral("⚠️ [Updater] Falló update silencioso. Reintento en 4h: "
                                            "Exception: SHA256 inválido. esperado=")),
            kTimeout);
        const qint64 until = rig.preferences.getInt(QStringLiteral("update_deferred_until_ms")).value_or(0);
        // Four hours are 4 * 3600 * 1000 = 14400000 ms. The limit of 60000 ms allows for the time
        // between storing the value and reading the clock here. Without a stored value,
        // value_or(0) lands far outside it.
        QVERIFY(qAbs(until - (rig.clock.nowMsSinceEpoch() + 4LL * 3600 * 1000)) < 60000);
        QVERIFY(rig.launcher.starts.isEmpty());
        QCOMPARE(rig.closedForInstaller, 0);
        QVERIFY(!rig.dialog("updateFailedDialog"));
    }

    // The same bad download as in the silent test, but accepted by the user, so the failure has to
    // be shown on screen.
    void checksumMismatchInTheTray() {
        QVERIFY(_sim.setScenario(QStringLiteral("update-bad-checksum")));
        FlowRig rig;
        bool done = false;
        auto flow = running(rig.tray.checkForUpdatesFromTray(), done);
        QTRY_VERIFY_WITH_TIMEOUT(rig.dialog("updateAvailableDialog"), kTimeout);
        QVERIFY(rig.click("updateAvailableDialog", QStringLiteral("Actualizar ahora")));
        QTRY_VERIFY_WITH_TIMEOUT(rig.dialog("updateFailedDialog"), kTimeout);
        // The progress dialog must be gone, both from the window and in the tray's own record,
        // before the failure is shown.
        QVERIFY(!rig.dialog("updateInstallingDialog"));
        QVERIFY(!rig.tray.installingDialogOpen());
        const QString texts = rig.texts("updateFailedDialog");
        QVERIFY2(texts.contains(QStringLiteral("No se pudo actualizar")) &&
                     texts.contains(QStringLiteral("Ocurrió un error descargando o validando la actualización.")) &&
                     texts.contains(QStringLiteral("Exception: SHA256 inválido. esperado=")) &&
                     texts.contains(QStringLiteral(", recibido=")),
                 qPrintable(texts));
        QVERIFY(rig.launcher.starts.isEmpty());
        QCOMPARE(rig.closedForInstaller, 0);
        // A failed prompted installation leaves no postponement.
        QVERIFY(rig.preferences.values.isEmpty());
        QVERIFY(rig.click("updateFailedDialog", QStringLiteral("Entendido")));
        // The flow stays open until the failure dialog is acknowledged; only then does the tray
        // hide the window again.
        QTRY_VERIFY_WITH_TIMEOUT(done, kTimeout);
        QVERIFY(!rig.window.isVisible());
    }

    // Two ways in, the gate and the tray, times two languages. The captions are needed as data
    // because click() finds buttons by their text.
    void promptedUpdate_data() {
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("fromTray");
        QTest::addColumn<QStringList>("texts"); // title, update button, installing title
        const QStringList spanish{"Actualización disponible", "Actualizar ahora", "Actualizando"};
        const QStringList english{"Update available", "Update now", "Updating"};
        QTest::newRow("start-up gate, Spanish") << false << false << spanish;
        QTest::newRow("start-up gate, English") << true << false << english;
        QTest::newRow("tray, Spanish") << false << true << spanish;
        QTest::newRow("tray, English") << true << true << english;
    }

    void promptedUpdate() {
        QFETCH(bool, english);
        QFETCH(bool, fromTray);
        QFETCH(QStringList, texts);
        // Replaces the Spanish that init() has loaded, before the rig creates any dialog.
        AppLocalizations::load(english ? QStringLiteral("en") : QStringLiteral("es"));
        QVERIFY(_sim.setScenario(QStringLiteral("update-newer")));
        FlowRig rig;
        rig.window.show();
        bool done = false;
        // Only the tray branch has a task to keep. The optional holds it at function level, so it
        // lives on past the if block while the dialogs are being checked.
        std::optional<QCoro::Task<>> flow;
        if (fromTray) {
            flow.emplace(running(rig.tray.checkForUpdatesFromTray(), done));
        } else {
            (new UpdateCheckGate(rig.flow, nullptr, &rig.window))->start();
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.dialog("updateAvailableDialog"), kTimeout);
        QVERIFY2(rig.texts("updateAvailableDialog").contains(texts[0]), qPrintable(rig.texts("updateAvailableDialog")));
        QVERIFY(rig.click("updateAvailableDialog", texts[1]));
        // This dialog is on screen only while the update is being installed, so it is polled for
        // directly after the click.
        QTRY_VERIFY_WITH_TIMEOUT(rig.dialog("updateInstallingDialog"), kTimeout);
        QVERIFY(rig.texts("updateInstallingDialog").contains(texts[2]));
        // Both ways in end at the same point, the request to close. The test waits for that and
        // not for done, which the gate rows never set.
        QTRY_COMPARE_WITH_TIMEOUT(rig.closedForInstaller, 1, kTimeout);
        QCOMPARE(rig.launcher.starts.size(), 1);
        QVERIFY(!rig.dialog("updateInstallingDialog"));
        QVERIFY(!rig.dialog("updateFailedDialog"));
    }

private:
    // The metadata address comes from the simulator, so it must already be running; initTestCase
    // sees to that. A later call replaces the mode set in init().
    void loadEnvironment(const QString &mode) {
        EnvironmentStore::instance().load(
            {{QStringLiteral("UPDATE_METADATA_URL"), _sim.env(QStringLiteral("UPDATE_METADATA_URL"))},
             {QStringLiteral("UPDATE_MODE"), mode}});
    }

    // The simulator is told the same version and build as the rig reports. In the "update-newer"
    // scenario the tests then expect 3.1.1+61 as the release on offer.
    PlatformSimProcess _sim{{QStringLiteral("--app-version"), QStringLiteral("3.1.0"), QStringLiteral("--app-build"),
                             QStringLiteral("60")}};
};

QTEST_MAIN(TstUpdateFlows)
#include "tst_update_flows.moc"

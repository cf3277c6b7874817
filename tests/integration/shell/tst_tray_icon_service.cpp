// The tray's icon file: which candidate wins, the fallback written from the calendar picture and
// removed at the next start, and what the validation accepts. Also the one-shot warning flags.
#include "await_task.h"
#include "console_capture.h"
#include "memory_preferences_store.h"
#include "temp_app_paths.h"

#include "core/platform/app_paths.h"
#include "test_clock.h"

#include "gui/shell/tray_icon_service.h"
#include "gui/shell/user_preferences_service.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace movola;
using movola::test::awaitTask;

namespace {

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The length is given because the first byte is zero: built from a plain C string, the array would
// come out empty.
const QByteArray kIcoHeader("\x00\x00\x01\x00\x01\x00", 6);

// Returns bare file names, not paths, so callers compare against names such as
// movola_tray_1718000090000.ico.
QStringList fallbackFiles(const QString &tempDir) {
    return QDir(tempDir).entryList({QStringLiteral("movola_tray_*.ico")}, QDir::Files);
}

} // namespace

class TstTrayIconService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Files beside the executable (relative paths), and which one the tray gets: a path relative
    // to the executable's folder, or "fallback" for a file written to the temporary folder.
    void createTrayIcon_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("only icon.ico") << QStringList{"icon.ico"} << "icon.ico";
        // Both files exist here, so the row passes only if the resources folder is preferred over
        // a plain icon.ico beside the executable.
        QTest::newRow("resources/app_icon.ico wins")
            << QStringList{"icon.ico", "resources/app_icon.ico"} << "resources/app_icon.ico";
        // app_icon.ico has to beat two rivals at once. No row fixes the order between icon.ico and
        // resources/icon.ico.
        QTest::newRow("app_icon.ico before icon.ico")
            << QStringList{"icon.ico", "app_icon.ico", "resources/icon.ico"} << "app_icon.ico";
        QTest::newRow("installed assets folder")
            << QStringList{"../share/movola/app_icon.ico"} << "../share/movola/app_icon.ico";
        QTest::newRow("none") << QStringList{} << "fallback";
        // A folder named like a candidate is no icon.
        QTest::newRow("folder named icon.ico") << QStringList{"icon.ico/"} << "fallback";
    }

    // Lays out the row's files, asks for the icon, then feeds the returned path to
    // validateIconFile, so whatever createTrayIcon picks must also pass the validation.
    void createTrayIcon() {
        QFETCH(QStringList, files);
        QFETCH(QString, chosen);
        test::TempAppPaths paths;
        // A fixed time makes the fallback's name predictable, since the name carries the clock's
        // milliseconds.
        test::TestClock clock(QDateTime::fromMSecsSinceEpoch(1718000000000));
        const QDir exe(paths.executableDir());
        for (const QString &file : files) {
            // A trailing slash in the row marks a folder: "icon.ico/" becomes a directory with a
            // candidate's name.
            if (file.endsWith('/')) {
                QVERIFY(QDir().mkpath(exe.filePath(file)));
            } else {
                // Six header bytes and 64 of filler: enough for the last check of this test to
                // expect the "ICO válido" line.
                writeFile(exe.filePath(file), kIcoHeader + QByteArray(64, 'x'));
            }
        }
        TrayIconService service(paths, clock);
        test::ConsoleCapture console;
        const std::optional<QString> path = awaitTask(service.createTrayIcon());
        QVERIFY(path.has_value());
        if (chosen == QLatin1String("fallback")) {
            const QString expected = QDir(paths.tempDir()).filePath("movola_tray_1718000000000.ico");
            QCOMPARE(*path, expected);
            QVERIFY(console.contains("⚠️ [TrayIcon] No se encontró .ico, creando desde PNG..."));
            QVERIFY(console.contains(
                "⚠️ [TrayIcon] Nota: Archivo PNG renombrado a .ico - puede no funcionar correctamente"));
            // The calendar picture's bytes, unchanged.
            QFile written(*path), picture(":/assets/png/Calendar.png");
            // Both files must open before the comparison; two failed opens would give two empty
            // arrays, which compare equal.
            QVERIFY(written.open(QIODevice::ReadOnly) && picture.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), picture.readAll());
        } else {
            // filePath only joins, so "../share/movola/app_icon.ico" still holds its ".." until
            // cleanPath resolves it. The service is expected to return the resolved form.
            QCOMPARE(*path, QDir::cleanPath(exe.filePath(chosen)));
            QVERIFY(console.contains("📁 [TrayIcon] Usando icono .ico de Windows: " + *path));
            // A found candidate is used where it lies; nothing may be written to the temporary
            // folder.
            QVERIFY(fallbackFiles(paths.tempDir()).isEmpty());
        }
        // This holds for the fallback too: its content is a PNG, which the validation accepts
        // under an .ico name.
        QVERIFY(awaitTask(service.validateIconFile(*path)));
        QVERIFY(console.contains("✅ [TrayIcon] ICO válido: " + *path));
    }

    // The fallback of a run is accepted, and removed at the next start before a new one is written.
    void fallbackIsReplacedAtTheNextStart() {
        test::TempAppPaths paths;
        test::TestClock clock(QDateTime::fromMSecsSinceEpoch(1718000000000));
        TrayIconService service(paths, clock);
        const QString first = *awaitTask(service.createTrayIcon());
        // Two decoys for the cleanup: a file with the right extension but another name, and a
        // folder whose name begins like a fallback's.
        writeFile(QDir(paths.tempDir()).filePath("other_file.ico"), "x");
        QDir(paths.tempDir()).mkpath("movola_tray_folder");
        // 90 seconds add 90000 ms, so 1718000000000 becomes 1718000090000. Without the step both
        // fallbacks would get the same name, and the second could not be told from the first.
        clock.advance(std::chrono::seconds(90));

        test::ConsoleCapture console;
        awaitTask(service.cleanupOldIcons());
        QVERIFY(console.contains("🗑️ [TrayIcon] Archivo temporal eliminado: " + first));
        QVERIFY(!QFileInfo::exists(first));
        const QString second = *awaitTask(service.createTrayIcon());
        // An exact list, so it fails if the old fallback survived as well as if the new one is
        // absent.
        QCOMPARE(fallbackFiles(paths.tempDir()), QStringList{"movola_tray_1718000090000.ico"});
        QVERIFY(second != first);
        // Only files whose path names the fallback are removed; folders are left alone.
        QVERIFY(QFileInfo::exists(QDir(paths.tempDir()).filePath("other_file.ico")));
        QVERIFY(QFileInfo(QDir(paths.tempDir()).filePath("movola_tray_folder")).isDir());
    }

    // A missing temporary folder is created for the fallback.
    void fallbackCreatesTheTemporaryFolder() {
        // Points the temporary folder at a path below the base root that nobody has created. The
        // base object is a member so that its folders last as long as the paths built on them.
        class NestedTemp final : public AppPaths {
        public:
            test::TempAppPaths base;
            QString executableDir() const override { return base.executableDir(); }
            QString tempDir() const override { return base.root() + "/not/yet/here"; }
        } paths;
        test::TestClock clock;
        TrayIconService service(paths, clock);
        const std::optional<QString> path = awaitTask(service.createTrayIcon());
        QVERIFY(path.has_value());
        // The clock keeps its default time here, so only the folder and the prefix of the name are
        // compared.
        QVERIFY(path->startsWith(paths.tempDir() + "/movola_tray_"));
        QVERIFY(QFileInfo::exists(*path));
    }

    // Each row gives the expected answer and the start of the console line; the test appends the
    // path. The two are separate because several different lines go with the answer true.
    void validateIconFile_data() {
        QTest::addColumn<QString>("name"); // empty: the file does not exist
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("line");
        QTest::newRow("ICO header") << "a.ico" << kIcoHeader << true << "✅ [TrayIcon] ICO válido: ";
        // The fourth byte is 7 instead of 0 and the file still counts as an ICO, so the first
        // three bytes must be enough.
        QTest::newRow("ICO header, any byte 3")
            << "a.ico" << QByteArray("\x00\x00\x01\x07", 4) << true << "✅ [TrayIcon] ICO válido: ";
        QTest::newRow("PNG bytes") << "a.ico" << QByteArray("\x89PNG\r\n", 6) << true << "✅ [TrayIcon] ICO válido: ";
        QTest::newRow("tray.ICO") << "tray.ICO" << kIcoHeader << true << "✅ [TrayIcon] ICO válido: ";
        // Two bytes are too few to recognise a format, yet the file is accepted, with a line that
        // does not call it an ICO.
        QTest::newRow("short file") << "a.ico" << QByteArray("ab") << true << "✅ [TrayIcon] Archivo válido: ";
        // Unknown content only earns a warning; the answer stays true.
        QTest::newRow("other content") << "a.ico" << QByteArray("GIF89a") << true
                                       << "⚠️ [TrayIcon] El archivo no parece ser un ICO válido: ";
        QTest::newRow("zero length") << "a.ico" << QByteArray() << false << "❌ [TrayIcon] El archivo está vacío: ";
        // The bytes alone would pass, as the PNG row shows, so the extension is what rejects this
        // file.
        QTest::newRow("not .ico") << "a.png" << QByteArray("\x89PNG", 4) << false
                                  << "❌ [TrayIcon] En Windows se requiere un archivo .ico, no: ";
        QTest::newRow("missing") << QString() << QByteArray() << false << "❌ [TrayIcon] El archivo no existe: ";
    }

    void validateIconFile() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, valid);
        QFETCH(QString, line);
        test::TempAppPaths paths;
        test::TestClock clock;
        // The missing-file row still needs a path to ask about, so an empty name becomes
        // absent.ico, which is not written.
        const QString path = QDir(paths.root()).filePath(name.isEmpty() ? "absent.ico" : name);
        if (!name.isEmpty()) {
            writeFile(path, content);
        }
        TrayIconService service(paths, clock);
        test::ConsoleCapture console;
        QCOMPARE(awaitTask(service.validateIconFile(path)), valid);
        QVERIFY2(console.contains(line + path), qPrintable(console.lines().join('\n')));
    }

    // Each warning is shown once, whichever way it was answered; the two warnings are independent.
    void warningFlags_data() {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("minimize");
        QTest::addColumn<bool>("webViewClose");
        QTest::newRow("nothing stored") << QVariantMap{} << true << true;
        QTest::newRow("minimise shown") << QVariantMap{{"minimize_warning_shown", true}} << false << true;
        QTest::newRow("minimise never again") << QVariantMap{{"dont_show_minimize_warning", true}} << false << true;
        QTest::newRow("close shown") << QVariantMap{{"webview_close_warning_shown", true}} << true << false;
        QTest::newRow("close never again") << QVariantMap{{"dont_show_webview_close_warning", true}} << true << false;
        // A stored false counts the same as no value at all, for either kind of key.
        QTest::newRow("false values") << QVariantMap{{"minimize_warning_shown", false},
                                                     {"dont_show_webview_close_warning", false}}
                                      << true << true;
        // The text "true" is not taken for the boolean, so the warning is still shown.
        QTest::newRow("not a boolean") << QVariantMap{{"minimize_warning_shown", "true"}} << true << true;
    }

    // Fills the store directly instead of through the service, so the key names and value types
    // come from the row alone.
    void warningFlags() {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, minimize);
        QFETCH(bool, webViewClose);
        test::MemoryPreferencesStore store;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            store.values.insert(it.key(), it.value());
        }
        UserPreferencesService service(store);
        QCOMPARE(awaitTask(service.shouldShowMinimizeWarning()), minimize);
        QCOMPARE(awaitTask(service.shouldShowWebViewCloseWarning()), webViewClose);
    }

    // Checks the stored key as well as the answer: the keys have to be the ones the service reads
    // back at a later start. Each warning is answered in a different way here, one as shown and
    // one as never again.
    void answeringAWarningHidesItForGood() {
        test::MemoryPreferencesStore store;
        UserPreferencesService service(store);
        awaitTask(service.markMinimizeWarningShown());
        QCOMPARE(store.values.value("minimize_warning_shown"), QVariant(true));
        QVERIFY(!awaitTask(service.shouldShowMinimizeWarning()));
        awaitTask(service.setDontShowWebViewCloseWarning());
        QCOMPARE(store.values.value("dont_show_webview_close_warning"), QVariant(true));
        QVERIFY(!awaitTask(service.shouldShowWebViewCloseWarning()));
    }
};

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TstTrayIconService)
#include "tst_tray_icon_service.moc"

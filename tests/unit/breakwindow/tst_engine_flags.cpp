// The break window host's web engine command line: what it adds, and that a flag already set wins.
#include "break_window/engine_flags.h"

#include <QtTest>

using movola::EngineFlags;

// Checks only the text of the command line; no web engine is started.
class TstEngineFlags : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void flagsForABreakPage_data() {
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("nothing set") << QByteArray() << QByteArray("--renderer-process-limit=1");
        // An existing limit of 4 wins over the default of 1, and the flag is not added a second
        // time.
        QTest::newRow("a limit already set is kept")
            << QByteArray("--renderer-process-limit=4") << QByteArray("--renderer-process-limit=4");
        QTest::newRow("the same flag without a value counts as set")
            << QByteArray("--renderer-process-limit") << QByteArray("--renderer-process-limit");
        // Names are compared whole, so the ending "-x" makes this a different flag and the limit
        // is still added, in front. The runs of blanks between and around the existing flags
        // shrink to single separators.
        QTest::newRow("a longer flag with the same start is another flag")
            << QByteArray("  --renderer-process-limit-x   --no-sandbox ")
            << QByteArray("--renderer-process-limit=1 --renderer-process-limit-x --no-sandbox");
    }
    void flagsForABreakPage() {
        QFETCH(QByteArray, existing);
        QFETCH(QByteArray, expected);
        QCOMPARE(EngineFlags::forBreakPage(existing), expected);
    }
};

QTEST_GUILESS_MAIN(TstEngineFlags)
#include "tst_engine_flags.moc"

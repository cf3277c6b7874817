// The break window host's web engine command line: what it adds, and that a flag already set wins.
#include "break_window/engine_flags.h"

#include <QtTest>

using movola::EngineFlags;

class TstEngineFlags : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void flagsForABreakPage_data() {
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<bool>("software");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("software, nothing set")
            << QByteArray() << true << QByteArray("--renderer-process-limit=1 --disable-gpu --in-process-gpu");
        QTest::newRow("with a GPU the GPU stays its own")
            << QByteArray() << false << QByteArray("--renderer-process-limit=1");
        QTest::newRow("a limit already set is kept")
            << QByteArray("--renderer-process-limit=4") << false << QByteArray("--renderer-process-limit=4");
        QTest::newRow("a longer flag with the same start is another flag")
            << QByteArray("  --disable-gpu-compositing   --no-sandbox ") << true
            << QByteArray("--renderer-process-limit=1 --disable-gpu --in-process-gpu --disable-gpu-compositing "
                          "--no-sandbox");
    }
    void flagsForABreakPage() {
        QFETCH(QByteArray, existing);
        QFETCH(bool, software);
        QFETCH(QByteArray, expected);
        QCOMPARE(EngineFlags::forBreakPage(existing, software), expected);
    }
};

QTEST_GUILESS_MAIN(TstEngineFlags)
#include "tst_engine_flags.moc"

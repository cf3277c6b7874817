// The break window host's choice of renderer: software where the machine gives no GPU, unless
// someone chose the renderer themselves.
#include "break_window/graphics_backend.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using movola::GraphicsBackend;

// The decision and the gathering of its inputs are tested apart: choice() hands drawsInSoftware()
// a hand-made Machine value, so its rows do not depend on the computer running them, and the later
// tests check what current() puts into that value.
class TstGraphicsBackend : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the two environment values, whether a render node exists, and the expected
    // answer. An empty QByteArray means nobody set the variable.
    void choice_data() {
        QTest::addColumn<QByteArray>("quickBackend");
        QTest::addColumn<QByteArray>("glAlwaysSoftware");
        QTest::addColumn<bool>("hasRenderNode");
        QTest::addColumn<bool>("software");
        QTest::newRow("a GPU") << QByteArray() << QByteArray() << true << false;
        QTest::newRow("no render node") << QByteArray() << QByteArray() << false << true;
        QTest::newRow("software GL asked for") << QByteArray() << QByteArray("1") << true << true;
        QTest::newRow("software GL turned off") << QByteArray() << QByteArray("0") << true << false;
        QTest::newRow("software GL false") << QByteArray() << QByteArray("false") << true << false;
        // The value "rhi" beats both reasons for software at once: software GL is "1" and there is
        // no render node, yet the answer stays false.
        QTest::newRow("a renderer chosen by hand wins") << QByteArray("rhi") << QByteArray("1") << false << false;
        QTest::newRow("a blank choice is none") << QByteArray("  ") << QByteArray() << false << true;
    }
    void choice() {
        QFETCH(QByteArray, quickBackend);
        QFETCH(QByteArray, glAlwaysSoftware);
        QFETCH(bool, hasRenderNode);
        QFETCH(bool, software);
        QCOMPARE(GraphicsBackend::drawsInSoftware({quickBackend, glAlwaysSoftware, hasRenderNode}), software);
    }

#ifdef Q_OS_LINUX
    // The folder is passed in, so the result does not depend on the real devices. An empty folder
    // and a missing one both count as no render node.
    void renderNodesAreFoundInTheirFolder() {
        QTemporaryDir dri;
        QVERIFY(dri.isValid());
        QVERIFY(!GraphicsBackend::current(dri.path()).hasRenderNode);
        QVERIFY(!GraphicsBackend::current(dri.filePath(QStringLiteral("missing"))).hasRenderNode);

        // A display card node alone is not a render node.
        QFile card(dri.filePath(QStringLiteral("card0")));
        QVERIFY(card.open(QIODevice::WriteOnly));
        card.close();
        QVERIFY(!GraphicsBackend::current(dri.path()).hasRenderNode);

        QFile node(dri.filePath(QStringLiteral("renderD128")));
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        QVERIFY(GraphicsBackend::current(dri.path()).hasRenderNode);

    }
#endif

    // The variables are unset before the comparisons, because a failing QCOMPARE leaves the
    // function at once and would otherwise leak them into later tests.
    void environmentIsRead() {
        qputenv("QT_QUICK_BACKEND", "software");
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
        const GraphicsBackend::Machine machine = GraphicsBackend::current();
        qunsetenv("QT_QUICK_BACKEND");
        qunsetenv("LIBGL_ALWAYS_SOFTWARE");
        QCOMPARE(machine.quickBackend, QByteArray("software"));
        QCOMPARE(machine.glAlwaysSoftware, QByteArray("1"));
    }
};

QTEST_GUILESS_MAIN(TstGraphicsBackend)
#include "tst_graphics_backend.moc"

/*
 * Replays stored input files through the parser entry points that movola::fuzz::targets() lists.
 * Files are found by folder and target name, each becomes a test row, and a prefix in the file
 * name can demand a particular outcome.
 */
#include "parser_entries.h"

#include <QDir>
#include <QtTest>

using movola::fuzz::Outcome;
using movola::fuzz::Target;

Q_DECLARE_METATYPE(Outcome)

namespace {

// A kept input whose name starts with one of these must end with that outcome; others only must
// end without a crash or an undocumented exception.
std::optional<Outcome> expectedOutcome(const QString &fileName) {
    if (fileName.startsWith(QLatin1String("refused-")))
        return Outcome::Refused;
    if (fileName.startsWith(QLatin1String("accepted-")))
        return Outcome::Accepted;
    return std::nullopt;
}

// Lists folder/target under MOVOLA_SOURCE_DIR, sorted by name so that rows keep a stable order. A
// folder that does not exist gives an empty list, not an error.
QFileInfoList inputsOf(const QString &folder, const char *target) {
    const QDir source(qEnvironmentVariable("MOVOLA_SOURCE_DIR"));
    return QDir(source.filePath(folder + QLatin1Char('/') + QLatin1String(target)))
        .entryInfoList(QDir::Files, QDir::Name);
}

} // namespace

class TstHostileInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyTargetHasSeeds() {
        for (const Target &target : movola::fuzz::targets()) {
            // Needed because a target with no files would add no rows below and so go unnoticed.
            QVERIFY2(!inputsOf(QStringLiteral("fuzz/corpus"), target.name).isEmpty(), target.name);
        }
    }

    void keptInputsEndCleanly_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("path");
        const auto all = movola::fuzz::targets();
        for (int i = 0; i < int(all.size()); ++i) {
            for (const char *folder : {"fuzz/corpus", "tests/regression"}) {
                for (const QFileInfo &file : inputsOf(QLatin1String(folder), all[i].name)) {
                    const QString row = QLatin1String(folder) + QLatin1Char('/') + QLatin1String(all[i].name) +
                                        QLatin1Char('/') + file.fileName();
                    // The row carries the target's index, which the test looks up in a fresh
                    // targets() call, so the order must be the same both times.
                    QTest::newRow(qPrintable(row)) << i << file.absoluteFilePath();
                }
            }
        }
    }
    void keptInputsEndCleanly() {
        QFETCH(int, target);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const Outcome outcome = movola::fuzz::targets()[target].entry(file.readAll());
        // Without a known prefix there is nothing to compare: returning from the entry is enough
        // to pass.
        if (const auto expected = expectedOutcome(QFileInfo(path).fileName())) {
            QCOMPARE(outcome, *expected);
        }
    }
};

QTEST_GUILESS_MAIN(TstHostileInput)
#include "tst_hostile_input.moc"

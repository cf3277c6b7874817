// The environment file: its line syntax, where it is looked for, the build-time fallback, and
// files that are not environment files at all.
#include "console_capture.h"
#include "core/config/build_time_values.h"
#include "core/config/config_error.h"
#include "core/config/dot_env_loader.h"
#include "core/config/dot_env_parser.h"
#include "core/config/environment_store.h"

#include "fixture_build_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace movola;

namespace {

// Parent directories are created first, so a test can name a nested path such as
// install/bin/data/.prod.env directly. Truncate replaces earlier content, and the file is flushed
// and closed when it goes out of scope, before the loader looks for it. QVERIFY2 returns from the
// function on failure, hence the void return type; it ends this helper, not the calling test,
// which runs on with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

// Turns the outcome of a load into a string: the message of a ConfigError, or a null string when
// loading succeeds. Any other exception type passes through and fails the test.
QString loadError(DotEnvLoader &loader) {
    try {
        loader.loadDotEnvFromKnownLocations();
    } catch (const ConfigError &error) {
        return error.message();
    }
    return QString();
}

} // namespace

// Qt Test calls the private slots as tests and feeds each function named X_data to the function X,
// one run per row. Loading tests share the process-wide EnvironmentStore, while tests of the
// parser or of path lists need no store content at all.
class TstEnvLoading : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and before each data row. Without it, values loaded by one
    // row would still answer get() in the next, and noFileAndNoBuildValues could not expect an
    // uninitialised store.
    void init() { EnvironmentStore::instance().reset(); }

    void lineSyntax_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // a null string: the key is not defined

        QTest::newRow("plain") << "A=1"
                               << "A"
                               << "1";
        QTest::newRow("blanks around name and value") << "  A  =  1 2  "
                                                      << "A"
                                                      << "1 2";
        // Windows line ends: the carriage return must not stay at the end of the value, where it
        // would give "1\r".
        QTest::newRow("carriage return") << "A=1\r\nB=2\r\n"
                                         << "A"
                                         << "1";
        QTest::newRow("equals in value") << "A=b=c"
                                         << "A"
                                         << "b=c";
        // A name with nothing after the equals sign is still a definition, so the key must be
        // present with an empty value.
        QTest::newRow("empty value") << "A="
                                     << "A"
                                     << "";
        // Since the first definition of a key wins, a parser that read the commented line would
        // answer 1 here; 2 proves that it was skipped.
        QTest::newRow("comment line") << "# A=1\nA=2"
                                      << "A"
                                      << "2";
        QTest::newRow("commented line with quotes") << "# A=\"x\"\nA=2"
                                                    << "A"
                                                    << "2";
        QTest::newRow("unquoted value and note") << "A=abc   # a note"
                                                 << "A"
                                                 << "abc";
        // No blank is needed before the hash: in an unquoted value it starts a note wherever it
        // stands. A value that holds a hash has to be quoted, as in the rows below.
        QTest::newRow("hash inside unquoted value") << "A=abc#def"
                                                    << "A"
                                                    << "abc";
        // The apostrophe belongs to the note and must not be taken for an opening quote, so the
        // note has to be recognised first.
        QTest::newRow("hash before a quote in unquoted value") << "A=abc # it's"
                                                               << "A"
                                                               << "abc";
        QTest::newRow("double-quoted keeps hash") << "A=\"x # y\""
                                                  << "A"
                                                  << "x # y";
        QTest::newRow("single-quoted keeps hash, note dropped") << "A='x#y' # note"
                                                                << "A"
                                                                << "x#y";
        QTest::newRow("text after closing quote") << "A=\"x\" trailing"
                                                  << "A"
                                                  << "x";
        QTest::newRow("export") << "export A=1"
                                << "A"
                                << "1";
        QTest::newRow("export and blanks") << "   export    A=1"
                                           << "A"
                                           << "1";
        // The export prefix counts only when a blank follows it; here the whole word is the name.
        QTest::newRow("name that starts with export") << "exportA=1"
                                                      << "exportA"
                                                      << "1";
        // The text after C++ unescaping is A='it\'s'. The escaped quote does not close the value,
        // and its backslash is dropped.
        QTest::newRow("single-quote escape") << "A='it\\'s'"
                                             << "A"
                                             << "it's";
        // Between single quotes a backslash followed by n, or by a double quote, stays as two
        // characters. The next row shows the same escapes being resolved between double quotes.
        QTest::newRow("single quotes keep other escapes") << "A='a\\nb\\\"'"
                                                          << "A"
                                                          << "a\\nb\\\"";
        QTest::newRow("double-quote escapes") << "A=\"say \\\"hi\\\"\\nnext\""
                                              << "A"
                                              << "say \"hi\"\nnext";
        // Without a closing quote the opening one has no special meaning and remains part of the
        // value.
        QTest::newRow("unbalanced double quote") << "A=\"abc"
                                                 << "A"
                                                 << "\"abc";
        // An unclosed quote makes the value an unquoted one, so the hash starts a note again and
        // the text is cut to 'abc with its quote kept.
        QTest::newRow("unbalanced single quote and note") << "A='abc # c"
                                                          << "A"
                                                          << "'abc";
        // The text is A="x\" and its last quote is escaped, so nothing closes the value. It is
        // then kept as written, with both quotes and the backslash.
        QTest::newRow("closing quote escaped") << "A=\"x\\\""
                                               << "A"
                                               << "\"x\\\"";
        QTest::newRow("reference to earlier key") << "B=x\nA=$B/y"
                                                  << "A"
                                                  << "x/y";
        // The braces mark where the name ends: $Bz would refer to a key Bz, while ${B}z gives x
        // followed by z.
        QTest::newRow("braced reference") << "B=x\nA=\"${B}z\""
                                          << "A"
                                          << "xz";
        // References are resolved while reading downwards, so B is still unknown on the first line
        // and expands to nothing. The brackets make the empty expansion visible.
        QTest::newRow("reference to later key") << "A=[$B]\nB=x"
                                                << "A"
                                                << "[]";
        QTest::newRow("reference to unknown key") << "A=a${NOPE}b"
                                                  << "A"
                                                  << "ab";
        // A backslash before the dollar sign keeps the reference as plain text, and the backslash
        // itself goes away. In single quotes, next row, no backslash is needed.
        QTest::newRow("escaped reference") << "B=x\nA=\\$B"
                                           << "A"
                                           << "$B";
        QTest::newRow("reference in single quotes") << "B=x\nA='$B'"
                                                    << "A"
                                                    << "$B";
        // A dollar sign followed by a slash or a digit, or by a brace that is never closed, starts
        // no reference and is copied unchanged.
        QTest::newRow("dollar without a name") << "A=$/path $1 ${B"
                                               << "A"
                                               << "$/path $1 ${B";
        QTest::newRow("first definition wins") << "A=1\nA=2"
                                               << "A"
                                               << "1";
        // The null expected string makes lineSyntax check that A is absent, not that it is empty.
        QTest::newRow("line without equals") << "A\nB=1"
                                             << "A" << QString();
        // A line whose name is empty, with or without the export prefix, must not create an entry
        // under the empty key.
        QTest::newRow("empty name") << "=1\n export =2"
                                    << "" << QString();
        QTest::newRow("bare export is a name") << "export=1"
                                               << "export"
                                               << "1";
    }

    void lineSyntax() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const auto values = DotEnvParser::parse(text);
        // The test is isNull and not isEmpty because an empty expected value is a legitimate
        // result and has to take the other branch.
        if (expected.isNull()) {
            QVERIFY2(!values.contains(key), qPrintable(values.value(key)));
        } else {
            // Presence is checked on its own because value() returns a default string for a
            // missing key, and QCOMPARE treats that as equal to an empty expected value.
            QVERIFY(values.contains(key));
            QCOMPARE(values.value(key), expected);
        }
    }

    // The three roots are the working directory, the entry directory and the executable's
    // directory, in that order. The empty entry root adds no path. The roots come first, with the
    // data directory right after the executable's, then the ancestors: /a and / are reached from
    // both /a/b and /a/c but listed once. Only path strings are compared, so none of these
    // directories has to exist.
    void candidateOrderHasNoRepeats() {
        EnvironmentStore store;
        DotEnvLoader loader(store, {"/a/b", "", "/a/c"}, BuildTimeValues());
        QCOMPARE(loader.candidatePaths(), (QStringList{"/a/b/.prod.env", "/a/c/.prod.env", "/a/c/data/.prod.env",
                                                       "/a/.prod.env", "/.prod.env"}));

        // Climbing from /w reaches / before /e is reached from /e/bin, so / comes first. Later
        // arrivals at / add nothing.
        DotEnvLoader withEntry(store, {"/w", "/e/bin", "/x"}, BuildTimeValues());
        QCOMPARE(withEntry.candidatePaths(), (QStringList{"/w/.prod.env", "/e/bin/.prod.env", "/x/.prod.env",
                                                          "/x/data/.prod.env", "/.prod.env", "/e/.prod.env"}));
    }

    void workingDirectoryBeatsExecutableDirectory() {
        QTemporaryDir tmp;
        const QString cwd = tmp.filePath("work");
        const QString exe = tmp.filePath("install/bin");
        writeFile(cwd + "/.prod.env", "WHERE=cwd\n");
        writeFile(exe + "/.prod.env", "WHERE=exe\n");
        writeFile(exe + "/data/.prod.env", "WHERE=data\n");

        // The capture has to exist before the load, because the line checked below is printed
        // during it.
        test::ConsoleCapture console;
        DotEnvLoader loader(EnvironmentStore::instance(), {cwd, "", exe}, BuildTimeValues());
        loader.loadDotEnvFromKnownLocations();
        QCOMPARE(EnvironmentStore::instance().get("WHERE"), QString("cwd"));
        QCOMPARE(console.lines(), QStringList{"✅ [Main] Variables cargadas desde archivo: " + cwd + "/.prod.env"});

        // Removing the winner step by step reveals the next candidate: the executable's directory,
        // then its data subdirectory. The same loader gives a new answer each time, so
        // _findEnvFile has to look at the disk on each call. value_or turns a missing file into a
        // failed comparison instead of a read from an empty optional.
        QFile::remove(cwd + "/.prod.env");
        QCOMPARE(loader._findEnvFile().value_or(QString()), exe + "/.prod.env");
        QFile::remove(exe + "/.prod.env");
        QCOMPARE(loader._findEnvFile().value_or(QString()), exe + "/data/.prod.env");
    }

    // The search climbs at most five levels above a root; the rows stand on both sides of that
    // limit.
    void ancestorLevels_data() {
        QTest::addColumn<int>("levelsUp");
        QTest::addColumn<bool>("found");
        QTest::newRow("0") << 0 << true;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("5") << 5 << true;
        QTest::newRow("6") << 6 << false;
    }

    void ancestorLevels() {
        QFETCH(int, levelsUp);
        QFETCH(bool, found);
        QTemporaryDir tmp;
        // The number in each name is its distance from the deepest directory, so the loop below
        // ends in l5 for five levels and in l6, out of reach, for six.
        const QString deep = tmp.filePath("l6/l5/l4/l3/l2/l1/l0");
        QVERIFY(QDir().mkpath(deep));
        QString dir = deep;
        for (int i = 0; i < levelsUp; ++i) {
            dir = QFileInfo(dir).path();
        }
        writeFile(dir + "/.prod.env", "A=1\n");
        // The other two roots point to a sibling of l6. Neither it nor its ancestors contain the
        // file, so a hit can come only from the root under test.
        const QString elsewhere = tmp.filePath("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));

        DotEnvLoader fromWorkingDir(EnvironmentStore::instance(), {deep, elsewhere, elsewhere}, BuildTimeValues());
        QCOMPARE(fromWorkingDir._findEnvFile().has_value(), found);
        // Each of the three roots climbs the same way.
        DotEnvLoader fromEntry(EnvironmentStore::instance(), {elsewhere, deep, elsewhere}, BuildTimeValues());
        QCOMPARE(fromEntry._findEnvFile().has_value(), found);
        DotEnvLoader fromExecutable(EnvironmentStore::instance(), {elsewhere, elsewhere, deep}, BuildTimeValues());
        QCOMPARE(fromExecutable._findEnvFile().has_value(), found);
        // The has_value check above has already ended the test on a mismatch, so the optional is
        // known to hold a path when it is dereferenced here.
        if (found) {
            QCOMPARE(*fromWorkingDir._findEnvFile(), QDir::cleanPath(dir + "/.prod.env"));
        }
    }

    void loadingReplacesTheStore() {
        QTemporaryDir tmp;
        writeFile(tmp.filePath(".prod.env"), "A=new\n");
        // OLD goes in directly, not through a file. Its absence afterwards shows that a load swaps
        // the whole content instead of merging into it.
        EnvironmentStore::instance().load({{"OLD", "x"}});
        DotEnvLoader loader(EnvironmentStore::instance(), {tmp.path(), "", tmp.path()}, BuildTimeValues());
        loader.loadDotEnvFromKnownLocations();
        QCOMPARE(EnvironmentStore::instance().maybeGet("OLD"), std::nullopt);
        QCOMPARE(EnvironmentStore::instance().get("A"), QString("new"));
    }

    // The only define is an empty one, which counts as absent, so neither source has anything to
    // offer. The search also climbs above the temporary directory, so the test relies on there
    // being no .prod.env in those parents. A failed load must leave the store uninitialised, and
    // reading from it then throws.
    void noFileAndNoBuildValues() {
        QTemporaryDir tmp;
        DotEnvLoader loader(EnvironmentStore::instance(), {tmp.path(), "", tmp.path()},
                            BuildTimeValues("", {{"BASE_URL", ""}}));
        const QString error = loadError(loader);
        QVERIFY2(error.startsWith("No se encontró .prod.env ni variables via -DMOVOLA_ENV_FILE"), qPrintable(error));
        QVERIFY(!EnvironmentStore::instance().isInitialized());
        QVERIFY_THROWS_EXCEPTION(ConfigError, EnvironmentStore::instance().get("BASE_URL"));
    }

    void buildTimeValues() {
        QTemporaryDir tmp;
        // Only the eighteen build-time keys count; the file reads as a .prod.env would; a -D value
        // beats the file and is a line of its own whose references see the keys before it; empty
        // counts as absent.
        const QByteArray file = "ENVIRONMENT=staging\n"
                                "BASE_URL=\"https://${ENVIRONMENT}.example.com\" # comment\n"
                                "ORGANIZATIONS_URL=$/orgs\n"
                                "OAUTH2_CLIENT_SECRET=\"with#hash and 'quotes'\"\n"
                                "X_API_KEY=from-file\n"
                                "DD_SITE=\n"
                                "DD_SERVICE=not-a-build-key\n"
                                "UPDATE_MODE='\\$literal'\n";
        BuildTimeValues values(file, {{"X_API_KEY", "from-define"},
                                      {"OAUTH2_SCOPE", "${ENVIRONMENT}-scope # note"},
                                      {"OAUTH2_CLIENT_ID", ""},
                                      {"DD_ENABLED", "false"}});
        using Pairs = QList<QPair<QString, QString>>;
        // The result is a list, so order is compared too. It does not follow the file:
        // OAUTH2_SCOPE, known only from a define, stands before X_API_KEY. UPDATE_MODE keeps its
        // backslash because the value was single-quoted.
        QCOMPARE(values.values(), (Pairs{{"ENVIRONMENT", "staging"},
                                         {"BASE_URL", "https://staging.example.com"},
                                         {"ORGANIZATIONS_URL", "$/orgs"},
                                         {"OAUTH2_CLIENT_SECRET", "with#hash and 'quotes'"},
                                         {"OAUTH2_SCOPE", "staging-scope"},
                                         {"X_API_KEY", "from-define"},
                                         {"UPDATE_MODE", "\\$literal"},
                                         {"DD_ENABLED", "false"}}));

        test::ConsoleCapture console;
        // The temporary directory holds no .prod.env, so the loader falls back to the build-time
        // values. The count it prints must agree with the eight entries in the store.
        DotEnvLoader loader(EnvironmentStore::instance(), {tmp.path(), "", tmp.path()}, values);
        loader.loadDotEnvFromKnownLocations();
        auto &store = EnvironmentStore::instance();
        QCOMPARE(store.get("BASE_URL"), QString("https://staging.example.com"));
        QCOMPARE(store.get("OAUTH2_CLIENT_SECRET"), QString("with#hash and 'quotes'"));
        QCOMPARE(store.maybeGet("DD_SERVICE"), std::nullopt);
        QCOMPARE(store.maybeGet("DD_SITE"), std::nullopt);
        QCOMPARE(store.maybeGet("OAUTH2_CLIENT_ID"), std::nullopt);
        QCOMPARE(store.size(), 8);
        QCOMPARE(console.lines(),
                 QStringList{"✅ [Main] Variables cargadas desde valores de compilación (-DMOVOLA_ENV_FILE): 8 claves"});
    }

    // The header that CMake writes from MOVOLA_ENV_FILE and MOVOLA_ENV_<KEY> at configure time
    // carries every byte (quotes, semicolons, backslashes, non-ASCII) to the program.
    void configureTimeEmbedding() {
        // Key and value are passed with their explicit sizes, so the conversion does not depend on
        // a terminating NUL.
        QHash<QString, QString> defines;
        for (const auto &define : kMovolaBuildDefines) {
            defines.insert(QString::fromUtf8(define.key.data(), qsizetype(define.key.size())),
                           QString::fromUtf8(define.value.data(), qsizetype(define.value.size())));
        }
        // The fixture is opened without the Text flag, so no line ends are translated and the
        // comparison is byte for byte.
        QFile fixture(QFINDTESTDATA("fixture_build.env"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QByteArray embedded(kMovolaBuildEnvFile.data(), qsizetype(kMovolaBuildEnvFile.size()));
        QCOMPARE(embedded, fixture.readAll());

        const auto values = BuildTimeValues(embedded, defines).values();
        const QHash<QString, QString> byKey(values.begin(), values.end());
        // The semicolon separates list items in CMake and the backslash is its escape character,
        // so these are the bytes most easily lost between the command line and the generated
        // header.
        QCOMPARE(byKey.value("BASE_URL"), QString("https://ñandú.example.com/a;b"));
        QCOMPARE(byKey.value("OAUTH2_CLIENT_SECRET"), QString("quote\"semi;colon\\back"));
        QCOMPARE(byKey.value("X_API_KEY"), QString("defined at configure time; with \"quotes\" and ñ"));
        QVERIFY(!byKey.contains("OAUTH2_SCOPE"));
    }

    void unreadableFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // empty: loads

        // In UTF-8 the byte E9 opens a three-byte sequence, and the line feed after it cannot
        // continue one, so decoding has to fail.
        QTest::newRow("latin-1 text") << QByteArray("A=caf\xe9\n") << "no es texto UTF-8 válido";
        static const char png[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe=\"\x80'";
        // The explicit length keeps the embedded NUL bytes, at which a plain C string would end;
        // the 1 taken off is the terminator of the literal.
        QTest::newRow("binary") << QByteArray(png, sizeof(png) - 1) << "no es texto UTF-8 válido";
        // One byte over the limit and pure ASCII, so the size is the only possible reason for
        // refusal.
        QTest::newRow("larger than an environment file")
            << QByteArray(DotEnvLoader::kMaxFileBytes + 1, 'A') << "es demasiado grande";
        // Control characters are valid UTF-8, so this must load, and the intact line A=1 must
        // still be found among the broken ones.
        static const char controls[] = "\0\x01\x02garbage\nA=1\nB=\"x\0y\"\n\0=\0\n=\n\"\n'\n";
        QTest::newRow("NUL bytes and control characters") << QByteArray(controls, sizeof(controls) - 1) << "";
        // The literal is split because a hex escape takes in as many hex digits as follow, and the
        // A of the key is one. The mark must not become part of the first name, or get("A") would
        // fail.
        QTest::newRow("UTF-8 byte order mark") << QByteArray("\xef\xbb\xbf"
                                                             "A=1\n")
                                               << "";
    }

    void unreadableFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        writeFile(tmp.filePath(".prod.env"), bytes);
        DotEnvLoader loader(EnvironmentStore::instance(), {tmp.path(), "", tmp.path()}, BuildTimeValues());
        const QString message = loadError(loader);
        // Comparing the message first means that an unexpected refusal is reported with its text,
        // before get() could throw. A refusal has to give both the reason and the path of the
        // file.
        if (error.isEmpty()) {
            QCOMPARE(message, QString());
            QCOMPARE(EnvironmentStore::instance().get("A"), QString("1"));
        } else {
            QVERIFY2(message.contains(error), qPrintable(message));
            QVERIFY(message.contains(tmp.filePath(".prod.env")));
        }
    }

    // Large input just under the limit: long lines, many quotes and references, many lines.
    void largeHostileInputParses() {
        // Each line repeats a character that is costly for a parser that rescans the rest of the
        // line at each one. LONG has an opening quote and no closing one, so it is kept raw: 1
        // quote and 300 000 backslashes make the 300 001 checked below. In REFS only the last
        // dollar sign begins a name, so 100 000 of them stay, followed by s and the braces.
        QByteArray text;
        text += "START=s\n";
        text += "LONG=\"" + QByteArray(300000, '\\') + "\n";
        text += "REFS=" + QByteArray(100000, '$') + "$START" + QByteArray(50000, '{') + "\n";
        for (int i = 0; i < 20000; ++i) {
            text += "K" + QByteArray::number(i) + "='x\n";
        }
        QVERIFY(text.size() < DotEnvLoader::kMaxFileBytes);
        const auto values = DotEnvParser::parse(QString::fromUtf8(text));
        QCOMPARE(values.value("K19999"), QString("'x"));
        QCOMPARE(values.value("LONG").size(), 300001);
        QVERIFY(values.value("REFS").startsWith(QString(100000, '$') + "s{"));
    }

    // References multiply: a few short lines, or many lines naming one long value, would need
    // gigabytes. Lines whose value no longer fits are skipped; the ones before them stay.
    void multiplyingReferencesAreBounded_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("skipped");
        // References can stand side by side without braces, since the next dollar sign ends the
        // name before it.
        const auto sixtyReferencesTo = [](const QByteArray &name) {
            QByteArray refs;
            for (int i = 0; i < 60; ++i) {
                refs += "$" + name;
            }
            return refs;
        };
        // 64, 3 840, 230 400, then 13 824 000 characters.
        const QByteArray nested = "A=" + QByteArray(64, 'x') + "\nB=" + sixtyReferencesTo("A") +
                                  "\nC=" + sixtyReferencesTo("B") + "\nD=" + sixtyReferencesTo("C") + "\n";
        // 512 Ki characters, then as many again per line.
        QByteArray wide = "A=\"" + QByteArray(512 * 1024, 'x') + "\"\n";
        // A and K1 to K7 make eight values of 524 288 characters, 4 194 304 in total. K8 would be
        // the ninth and is expected to be left out, as is the last line, K20.
        for (int i = 1; i <= 20; ++i) {
            wide += "K" + QByteArray::number(i) + "=${A}\n";
        }
        QTest::newRow("nested") << nested << QStringList{"A", "B", "C"} << QStringList{"D"};
        QTest::newRow("wide") << wide << QStringList{"A", "K1", "K7"} << QStringList{"K8", "K20"};
    }
    void multiplyingReferencesAreBounded() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, skipped);
        const auto values = DotEnvParser::parse(QString::fromUtf8(text));
        for (const QString &key : kept) {
            QVERIFY2(!values.value(key).isEmpty(), qPrintable(key));
        }
        for (const QString &key : skipped) {
            QVERIFY2(!values.contains(key), qPrintable(key));
        }
        // The sum matters because no single value in the wide row is unusually long compared with
        // the others; a limit per value alone would let the whole row through.
        qsizetype total = 0;
        for (const QString &value : values) {
            total += value.size();
        }
        QVERIFY(total <= DotEnvParser::kMaxTotalChars);
    }
};

// Starts the tests under a QCoreApplication, so no display is needed. The .moc include that
// follows supplies the meta-object code of a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TstEnvLoading)
#include "tst_env_loading.moc"

/*
 * Fills the environment store from the first environment file found or, failing that, from the
 * values built into the program. candidatePaths() lists the places in order of preference and the
 * first existing file is used alone; files are not merged with each other or with built-in values.
 * A file that exists but cannot be read, is too large or is not UTF-8 stops the load with a
 * ConfigError instead of falling through to the next source.
 */
#include "core/config/dot_env_loader.h"

#include "core/config/config_error.h"
#include "core/config/dot_env_parser.h"
#include "core/platform/app_paths.h"
#include "core/platform/console.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace movola {

namespace {

QString envFileIn(const QString &dir) {
    // Cleaning the path gives one spelling to folders written differently, such as "/a/./b" and
    // "/a/b", which the duplicate check in candidatePaths() relies on.
    return QDir::cleanPath(dir + QLatin1Char('/') + QLatin1String(DotEnvLoader::kFileName));
}

} // namespace

DotEnvLoader::DotEnvLoader(EnvironmentStore &store, EnvSearchRoots roots, BuildTimeValues buildValues)
    : _store(store), _roots(std::move(roots)), _buildValues(std::move(buildValues)) {}

EnvSearchRoots DotEnvLoader::systemRoots(const AppPaths &paths) {
    EnvSearchRoots roots;
    roots.workingDir = QDir::currentPath();
    const QString exeDir = paths.executableDir();
    const QString canonicalExeDir = QFileInfo(exeDir).canonicalFilePath();
    // canonicalFilePath() resolves symbolic links but returns an empty string for a path that does
    // not exist, hence the fallback.
    roots.executableDir = canonicalExeDir.isEmpty() ? exeDir : canonicalExeDir;
    // argv[0] without a folder was found through PATH: there is no separate start folder then.
    const QString argv0 = QCoreApplication::arguments().value(0);
    if (argv0.contains(QLatin1Char('/')) || argv0.contains(QLatin1Char('\\'))) {
        // A relative argv[0] is resolved against the working directory: "bin/app" started in /srv
        // gives /srv/bin.
        roots.entryScriptDir = QFileInfo(argv0).absolutePath();
    }
    return roots;
}

QStringList DotEnvLoader::candidatePaths() const {
    const QString entryDir = _roots.entryScriptDir.isEmpty() ? _roots.executableDir : _roots.entryScriptDir;
    const QStringList roots{_roots.workingDir, entryDir, _roots.executableDir};

    QStringList candidates;
    // Skips empty folders and paths already listed; a repeated path keeps its first, higher place.
    const auto add = [&candidates](const QString &dir) {
        if (dir.isEmpty()) {
            return;
        }
        const QString path = envFileIn(dir);
        if (!candidates.contains(path)) {
            candidates.append(path);
        }
    };
    // All roots come before any parent folder, so a file directly in the last root beats one in
    // the parent of the first.
    for (const QString &root : roots) {
        add(root);
    }
    if (!_roots.executableDir.isEmpty()) {
        add(QDir::cleanPath(_roots.executableDir + QStringLiteral("/data")));
    }
    for (const QString &root : roots) {
        if (root.isEmpty()) {
            continue;
        }
        QString dir = QDir::cleanPath(root);
        // Level 0 is the root itself, already listed above, so this adds at most kLevelsPerRoot -
        // 1 parents. From /a/b the climb goes to /a and then /.
        for (int level = 0; level < kLevelsPerRoot; ++level) {
            add(dir);
            const QString parent = QFileInfo(dir).path();
            // At the top of the file system a folder is its own parent, which ends the climb
            // early.
            if (parent == dir) {
                break;
            }
            dir = parent;
        }
    }
    return candidates;
}

std::optional<QString> DotEnvLoader::_findEnvFile() const {
    for (const QString &candidate : candidatePaths()) {
        // A folder that happens to have this name is passed over.
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    return std::nullopt;
}

QList<QPair<QString, QString>> DotEnvLoader::_loadFromBuildDefines() const {
    return _buildValues.values();
}

QString DotEnvLoader::readEnvFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ConfigError(QStringLiteral("No se pudo leer ") + path + QStringLiteral(": ") + file.errorString());
    }
    // Read one byte past the limit so that a file that grows while being read is caught too.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    // read() also returns an empty array on failure, so only the error state tells a failed read
    // from an empty file.
    if (file.error() != QFileDevice::NoError) {
        throw ConfigError(QStringLiteral("No se pudo leer ") + path + QStringLiteral(": ") + file.errorString());
    }
    // A file of exactly kMaxFileBytes is still accepted.
    if (bytes.size() > kMaxFileBytes) {
        throw ConfigError(QStringLiteral("El archivo ") + path + QStringLiteral(" es demasiado grande (máximo ") +
                          QString::number(kMaxFileBytes) + QStringLiteral(" bytes)"));
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion to QString is what runs the decoder, so hasError() has to be asked after this
    // line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw ConfigError(QStringLiteral("El archivo ") + path + QStringLiteral(" no es texto UTF-8 válido"));
    }
    return text;
}

void DotEnvLoader::loadDotEnvFromKnownLocations() {
    if (const auto path = _findEnvFile()) {
        const QString text = readEnvFile(*path);
        // Reading and parsing come before this call, so a file that readEnvFile() rejects leaves
        // the store untouched.
        _store.load(DotEnvParser::parse(text));
        Console::line(QStringLiteral("✅ [Main] Variables cargadas desde archivo: ") + *path);
        return;
    }

    const auto buildValues = _loadFromBuildDefines();
    if (buildValues.isEmpty()) {
        const QString option = QLatin1String(BuildTimeValues::kFileOption);
        throw ConfigError(
            QStringLiteral("No se encontró .prod.env ni variables via ") + option +
            QStringLiteral(". Ejecuta la aplicación desde la carpeta raíz del proyecto o compílala con ") + option +
            QStringLiteral("=.prod.env"));
    }
    // The hash loses the key order, which no longer matters: values() has already resolved the
    // references that depend on it.
    _store.load(QHash<QString, QString>(buildValues.cbegin(), buildValues.cend()));
    Console::line(QStringLiteral("✅ [Main] Variables cargadas desde valores de compilación (") +
                  QLatin1String(BuildTimeValues::kFileOption) + QStringLiteral("): ") +
                  QString::number(buildValues.size()) + QStringLiteral(" claves"));
}

} // namespace movola

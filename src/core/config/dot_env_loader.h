#pragma once

#include "core/config/build_time_values.h"
#include "core/config/environment_store.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace movola {

class AppPaths;

// The three folders from which `.prod.env` is looked for.
struct EnvSearchRoots {
    QString workingDir;
    // The folder the program was started from as the command line names it (links not resolved);
    // empty means the executable's folder.
    QString entryScriptDir;
    // The folder of the running executable, links resolved.
    QString executableDir;
};

// Fills the environment store once at start-up: from the first `.prod.env` found near the working
// directory or the executable, else from the values built into the program.
class DotEnvLoader {
public:
    static constexpr auto kFileName = ".prod.env";
    // An environment file holds a few dozen short lines; anything this large is not one.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;
    // Each root and its ancestors: the folder itself and up to five levels above it.
    static constexpr int kLevelsPerRoot = 6;

    DotEnvLoader(EnvironmentStore &store, EnvSearchRoots roots, BuildTimeValues buildValues);

    // The roots of this process: working directory, the folder of argv[0], the executable's folder.
    static EnvSearchRoots systemRoots(const AppPaths &paths);

    // Loads the store, replacing what it held. Throws ConfigError when no file and no build-time
    // value exists, or when the file found cannot be read or is not UTF-8 text.
    void loadDotEnvFromKnownLocations();

    // The path of the first `.prod.env` that exists, in candidate order.
    std::optional<QString> _findEnvFile() const;
    // The build-time keys with a non-empty value, in their fixed order.
    QList<QPair<QString, QString>> _loadFromBuildDefines() const;
    // Every place looked at, in order, without repeats.
    QStringList candidatePaths() const;

private:
    static QString readEnvFile(const QString &path);

    EnvironmentStore &_store;
    EnvSearchRoots _roots;
    BuildTimeValues _buildValues;
};

} // namespace movola

#pragma once

#include <QString>

namespace movola {

// The per-user folders the program uses. Virtual so that tests can point them elsewhere.
class AppPaths {
public:
    virtual ~AppPaths() = default;

    // The user's Documents folder (the database file lives there).
    virtual QString documentsDir() const;
    // The per-user local data folder: LOCALAPPDATA when set, otherwise the platform's per-user
    // data folder ($XDG_DATA_HOME, default ~/.local/share). The lock file and the browser profile
    // live under "Movola" in it.
    virtual QString localAppDataDir() const;
    // The per-user temporary folder: %TEMP% on Windows; on other systems $XDG_RUNTIME_DIR when set,
    // else the per-user cache folder. Never a folder that other users can write.
    virtual QString tempDir() const;
    // The folder of the running executable.
    virtual QString executableDir() const;

    // `localAppDataDir()/Movola`, created owner-only when missing.
    QString movolaDataDir() const;

    // Creates `path` with any missing parents; folders it creates are owner-only. True on success.
    static bool ensurePrivateDir(const QString &path);
};

} // namespace movola

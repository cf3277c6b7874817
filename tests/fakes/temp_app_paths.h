#pragma once

#include "core/platform/app_paths.h"

#include <QDir>
#include <QTemporaryDir>

namespace movola::test {

// Per-user folders inside one temporary folder that disappears with the object: "Documents",
// "LocalAppData", "Temp" and "App" below it, created empty.
class TempAppPaths final : public AppPaths {
public:
    TempAppPaths() {
        for (const char *name : {"Documents", "LocalAppData", "Temp", "App"}) {
            QDir(_root.path()).mkpath(QLatin1String(name));
        }
    }

    QString documentsDir() const override { return path(QStringLiteral("Documents")); }
    QString localAppDataDir() const override { return path(QStringLiteral("LocalAppData")); }
    QString tempDir() const override { return path(QStringLiteral("Temp")); }
    QString executableDir() const override { return path(QStringLiteral("App")); }

    QString root() const { return _root.path(); }

private:
    QString path(const QString &name) const { return QDir(_root.path()).filePath(name); }
    QTemporaryDir _root;
};

} // namespace movola::test

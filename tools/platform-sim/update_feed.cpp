#include "update_feed.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace movola::platformsim {

UpdateFeed::UpdateFeed(const SimSettings &settings, const ScenarioState &scenarios)
    : _settings(settings), _scenarios(scenarios) {}

bool UpdateFeed::offersNewer() const {
    // The faulty variants count as newer too, since a client has to see an update before it meets
    // the fault. A scenario missing from this list leaves the current version on offer.
    for (const char *name : {"update-newer", "update-bad-checksum", "update-foreign-platform",
                             "update-no-content-length", "update-upper-case-checksum"}) {
        if (_scenarios.isActive(QLatin1String(name)))
            return true;
    }
    return false;
}

std::optional<UpdateFeed::Release> UpdateFeed::parseInstallerName(const QString &fileName) {
    // "Movola-Setup-1.4.2+57.run" gives version "1.4.2" and build 57.
    static const QRegularExpression pattern(QStringLiteral("^Movola-Setup-(\\d+(?:\\.\\d+)*)\\+(\\d+)\\.[A-Za-z]+$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    bool ok = false;
    // A build number too large for an int clears ok as well, so it yields no release rather than a
    // wrong one.
    const int build = match.hasMatch() ? match.captured(2).toInt(&ok) : 0;
    if (!ok)
        return std::nullopt;
    return Release{match.captured(1), build};
}

QString UpdateFeed::offeredVersion() const {
    if (!offersNewer())
        return _settings.appVersion;
    // The version comes from the file's own name, which has to match the pattern of
    // parseInstallerName because the result is used directly.
    if (!_settings.installerFile.isEmpty())
        return parseInstallerName(QFileInfo(_settings.installerFile).fileName())->version;
    QStringList parts = _settings.appVersion.split(QLatin1Char('.'));
    while (parts.size() < 3)
        parts.append(QStringLiteral("0"));
    parts[2] = QString::number(parts[2].toInt() + 1);
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

int UpdateFeed::offeredBuild() const {
    if (!offersNewer())
        return _settings.appBuild;
    if (!_settings.installerFile.isEmpty())
        return parseInstallerName(QFileInfo(_settings.installerFile).fileName())->build;
    return _settings.appBuild + 1;
}

QString UpdateFeed::installerFileName() const {
    // A real installer keeps its own name, extension included, whatever the update platform is.
    if (offersNewer() && !_settings.installerFile.isEmpty())
        return QFileInfo(_settings.installerFile).fileName();
    const QString extension =
        _settings.updatePlatform.startsWith(QLatin1String("windows")) ? QStringLiteral(".exe") : QStringLiteral(".run");
    return QStringLiteral("Movola-Setup-%1+%2").arg(offeredVersion()).arg(offeredBuild()) + extension;
}

QByteArray UpdateFeed::offeredInstaller() const {
    if (offersNewer() && !_settings.installerFile.isEmpty()) {
        QFile file(_settings.installerFile);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    return installerBytes(offeredVersion() + QLatin1Char('+') + QString::number(offeredBuild()));
}

QByteArray UpdateFeed::installerBytes(const QString &versionFull) {
    QByteArray bytes = "#!/bin/sh\n# Movola installer stand-in " + versionFull.toUtf8() +
                       " from movola-platform-sim. It installs nothing.\nexit 0\n";
    const QByteArray padding = "# ................................................................\n";
    // Whole lines are added, so the result reaches 256 KiB or passes it by less than one line. The
    // same version text gives the same bytes, which keeps the checksum stable between calls.
    while (bytes.size() < 256 * 1024)
        bytes += padding;
    return bytes;
}

HttpReply UpdateFeed::metadata(const SimRequest &request) const {
    if (request.method != QLatin1String("GET"))
        return HttpReply::message(405, QStringLiteral("Método no permitido"));
    if (_scenarios.isActive(QStringLiteral("update-unavailable")))
        return HttpReply::message(404, QStringLiteral("latest.json no publicado"));

    const QString versionFull = offeredVersion() + QLatin1Char('+') + QString::number(offeredBuild());
    // The hash is taken over the same bytes that installer() serves, so a real file is read in
    // full for each metadata request.
    QByteArray checksum = QCryptographicHash::hash(offeredInstaller(), QCryptographicHash::Sha256).toHex();
    if (_scenarios.isActive(QStringLiteral("update-bad-checksum")))
        checksum = QCryptographicHash::hash("not the installer", QCryptographicHash::Sha256).toHex();
    // Runs after the replacement above, so with both scenarios active the wrong checksum is sent
    // in upper case.
    if (_scenarios.isActive(QStringLiteral("update-upper-case-checksum")))
        checksum = checksum.toUpper();

    nlohmann::ordered_json body;
    body["version"] = offeredVersion().toStdString();
    body["build"] = offeredBuild();
    body["version_full"] = versionFull.toStdString();
    body["platform"] = _scenarios.isActive(QStringLiteral("update-foreign-platform"))
                           ? "windows-arm64"
                           : _settings.updatePlatform.toStdString();
    // Relative on purpose: clients resolve it against the address of latest.json.
    body["installer_url"] = installerFileName().toStdString();
    body["installer_sha256"] = checksum.toStdString();
    HttpReply reply = HttpReply::json(200, body);
    reply.addHeader("Cache-Control", "no-cache");
    return reply;
}

HttpReply UpdateFeed::installer(const SimRequest &request) const {
    if (request.method != QLatin1String("GET"))
        return HttpReply::message(405, QStringLiteral("Método no permitido"));
    // Only the last path segment is compared. If a scenario changes the offer after the metadata
    // was fetched, the old name no longer matches and gets a 404.
    const QString name = request.path.mid(request.path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name != installerFileName())
        return HttpReply::message(404, QStringLiteral("Instalador no encontrado"));
    HttpReply reply = HttpReply::text(200, offeredInstaller(), "application/octet-stream");
    reply.addHeader("Content-Disposition", "attachment; filename=\"" + name.toUtf8() + "\"");
    reply.withoutContentLength = _scenarios.isActive(QStringLiteral("update-no-content-length"));
    return reply;
}

} // namespace movola::platformsim

#pragma once

#include "http_reply.h"
#include "scenario_state.h"
#include "sim_request.h"
#include "sim_settings.h"

#include <optional>

namespace movola::platformsim {

// The update server: "latest.json" and the installer it names, under /updates/.
class UpdateFeed {
public:
    UpdateFeed(const SimSettings &settings, const ScenarioState &scenarios);

    HttpReply metadata(const SimRequest &request) const;
    // Any other GET under /updates/: the installer when the name is the one latest.json gives.
    HttpReply installer(const SimRequest &request) const;

    // The version and build latest.json currently offers.
    QString offeredVersion() const;
    int offeredBuild() const;
    QString installerFileName() const;
    // The stand-in installer's bytes: a small harmless script, padded so that a download reports
    // progress.
    static QByteArray installerBytes(const QString &versionFull);

    struct Release {
        QString version;
        int build = 0;
    };
    // The release a real installer's name announces: "Movola-Setup-<version>+<build>.<ext>".
    static std::optional<Release> parseInstallerName(const QString &fileName);

private:
    bool offersNewer() const;
    // The bytes served and announced: the real installer's when one was given.
    QByteArray offeredInstaller() const;

    const SimSettings &_settings;
    const ScenarioState &_scenarios;
};

} // namespace movola::platformsim

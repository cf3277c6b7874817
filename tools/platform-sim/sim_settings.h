#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTime>

namespace movola::platformsim {

// Everything the simulator can be told on its command line. The control interface may change
// the run-time part (lifetimes, break window, slow delay); a reset restores the start values.
struct SimSettings {
    quint16 port = 0;

    // Credentials the simulated services accept. Empty ones are filled with random values at start.
    QString clientId = QStringLiteral("movola-desktop");
    QString clientSecret;
    QString scope = QStringLiteral("kinetto/init kinetto/directory");
    QString apiKey;
    QString ddApiKey;
    QByteArray jwtSecret;

    // Lifetime of the client-credentials token (its expires_in) and of the user's tokens (their exp).
    qint64 tokenLifetimeSeconds = 3600;
    qint64 sessionLifetimeSeconds = 8 * 3600;

    // The department preferences handed out at login. An invalid start or end means "around the
    // time of the login", so that a demo sees its first break within minutes.
    int intervalMinutes = 3;
    QTime windowStart;
    QTime windowEnd;

    // How long a "slow-*" scenario holds its answer; longer than any client timeout by default.
    int slowMs = 45000;

    // The version the update feed calls current; a "newer" update is one patch and one build above.
    QString appVersion;
    int appBuild = 0;

    // The platform tag of the feed's releases: the one of the machine the simulator was built
    // for, as the program on it expects.
    QString updatePlatform = QStringLiteral(MOVOLA_SIM_UPDATE_PLATFORM);
    // A real installer built by the project ("Movola-Setup-<version>+<build>.<ext>"), served in
    // place of the stand-in: the newer-update scenarios announce its version and build.
    QString installerFile;

    // Written as WEBVIEW_TOKEN_TRANSPORT by --print-env when set.
    QString tokenTransport;

    // A break page without motion ("?motion=reduced" in WEBVIEW_BASE_URL). A moving page keeps a
    // software-rendered browser busy drawing frames, which slows every script a test runs in it.
    bool reducedMotion = false;
    // A break page that takes presses from the control interface ("remote=1" in WEBVIEW_BASE_URL),
    // so that a test can use the page's buttons from outside.
    bool pageRemote = false;

    QStringList scenarios;
    bool printEnv = false;
    bool verbose = false;
};

} // namespace movola::platformsim

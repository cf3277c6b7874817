#pragma once

#include "sim_settings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace movola::platformsim {

// The command line of movola-platform-sim.
class SimOptions {
public:
    // Parses `arguments` (argv, program name first). On a bad value yields nothing and sets `error`;
    // `--help` and `--list-scenarios` set `exitText` to what the program prints before leaving.
    static std::optional<SimSettings> parse(const QStringList &arguments, QString *error, QString *exitText);

    // Fills the secrets the command line left empty with fresh random values.
    static void fillRandomSecrets(SimSettings &settings);

    static std::optional<QTime> parseClock(const QString &text);
};

} // namespace movola::platformsim

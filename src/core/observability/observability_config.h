#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace movola {

// Host names of the log service; ours to choose, fixed for the program.
struct DatadogIntakeSettings {
    QString defaultSite = QStringLiteral("datadoghq.com");
    QString intakeHostPrefix = QStringLiteral("http-intake.logs.");
};

// Log shipping settings, read once from the environment keys (optional reads with fallbacks).
struct ObservabilityConfig {
    // Looks up an environment key; nullopt when the key is not set.
    using EnvLookup = std::function<std::optional<QString>(const QString &)>;

    QString apiKey;
    bool enabled = false;
    QString site;
    QString service;
    QString env;
    bool httpVerbose = false;
    bool includeDebugLogs = false;
    // DD_INTAKE_URL: a full intake address that replaces the one derived from the site. Only https,
    // or plain http to this machine (the local simulator and tests), is accepted.
    std::optional<QUrl> intakeUrl;
    QString intakeHostPrefix = DatadogIntakeSettings().intakeHostPrefix;

    static ObservabilityConfig fromEnv(const EnvLookup &lookup, const DatadogIntakeSettings &settings = {});
    static ObservabilityConfig fromEnv(const QHash<QString, QString> &values,
                                       const DatadogIntakeSettings &settings = {});

    // Where batches are posted: intakeUrl when set, otherwise the site's intake address.
    QUrl intakeUri() const;
};

} // namespace movola

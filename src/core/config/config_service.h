#pragma once

#include <QString>
#include <QStringList>

namespace movola {

// Read-only access to the environment keys, read anew from the environment store on every call
// (nothing is cached), and the builder of the break page address. Every accessor of a required
// key throws ConfigError when the key is missing, empty or still holds a template value.
class ConfigService {
public:
    // The keys that start-up requires, in the order in which validation checks and reports them.
    static const QStringList &requiredKeys();
    // A required value that starts with one of these (after trimming) was never filled in.
    static const QStringList &placeholderPrefixes();

    static QString baseUrl();
    // Returned as they are ("$" is not expanded).
    static QString oauth2Url();
    static QString clientId();
    static QString clientSecret();
    static QString scope();
    // A "$" in these stands for `baseUrl()`.
    static QString initKinettoUrl();
    static QString organizationsUrl();
    static QString documentTypesUrl();
    static QString webViewBaseUrl();
    // "fragment" or "query" (the default, also for any other value).
    static QString webViewTokenTransport();

    // The break page address carrying the tokens in its query or its fragment. The tokens are
    // never printed, only their length. Throws ConfigError when WEBVIEW_BASE_URL is bad.
    static QString buildWebViewUrl(const QString &accessToken, const QString &idToken);

    // Throws one ConfigError that names every bad required key, in order; never a value.
    static void validateRequiredEnv();

    // The trimmed value of a required key.
    static QString _getRequiredEnv(const QString &key);
    // `value` with every "$" replaced by `baseUrl()`.
    static QString _buildUrl(const QString &value);

private:
    static QString expandedUrl(const QString &key);
};

} // namespace movola

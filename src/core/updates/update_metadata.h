#pragma once

#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace movola {
class HttpBody;
}

namespace movola {

// One release as "latest.json" describes it. `versionFull` is the release's identity everywhere:
// deferral, dialogs, the fallback installer name, log events.
struct UpdateMetadata {
    QString version;
    int build = 0;
    QString versionFull;
    QString platform;
    // Absolute: a relative address in the file is resolved against the file's own address.
    QString installerUrl;
    // Lower-case hexadecimal.
    QString installerSha256;

    // Reads the members the updater knows (others are ignored); each may be of any JSON type and
    // is taken as its text. Throws UpdateFormatError("latest.json incompleto") when `version`,
    // `installer_url` or `installer_sha256` is missing or empty.
    static UpdateMetadata fromJson(const nlohmann::ordered_json &object, const QUrl &metadataUrl);

    // The file as the HTTP layer decoded it: JSON already, or text that reads as a JSON object
    // (a server may send it as text/plain). Anything else throws UpdateFormatError.
    static UpdateMetadata fromBody(const HttpBody &body, const QUrl &metadataUrl);

    friend bool operator==(const UpdateMetadata &, const UpdateMetadata &) = default;
};

} // namespace movola

#include "core/updates/update_metadata.h"

#include "core/backend/http_body.h"
#include "core/platform/json_text.h"
#include "core/platform/outside_json.h"
#include "core/updates/update_format_error.h"

#include <climits>

namespace movola {

namespace {

QString memberText(const nlohmann::ordered_json &object, const char *name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    return JsonText::of(*it).trimmed();
}

// An integer, or any value whose text is one; anything else is 0.
int buildNumber(const nlohmann::ordered_json &object) {
    const auto it = object.find("build");
    if (it == object.end()) {
        return 0;
    }
    if (it->is_number_integer()) {
        const auto value = it->get<long long>();
        return value >= INT_MIN && value <= INT_MAX ? static_cast<int>(value) : 0;
    }
    bool ok = false;
    const int parsed = JsonText::of(*it).trimmed().toInt(&ok);
    return ok ? parsed : 0;
}

} // namespace

UpdateMetadata UpdateMetadata::fromJson(const nlohmann::ordered_json &object, const QUrl &metadataUrl) {
    UpdateMetadata metadata;
    metadata.version = memberText(object, "version");
    metadata.build = buildNumber(object);
    metadata.versionFull = memberText(object, "version_full");
    if (metadata.versionFull.isEmpty()) {
        metadata.versionFull = metadata.version + QLatin1Char('+') + QString::number(metadata.build);
    }
    metadata.platform = memberText(object, "platform");
    const QString installerUrl = memberText(object, "installer_url");
    metadata.installerSha256 = memberText(object, "installer_sha256").toLower();
    if (metadata.version.isEmpty() || installerUrl.isEmpty() || metadata.installerSha256.isEmpty()) {
        throw UpdateFormatError(QStringLiteral("latest.json incompleto"));
    }
    // An address that is no URL at all (a host name no resolver accepts, say) would leave nothing
    // to download: such a release is not offered.
    const QUrl resolved = metadataUrl.resolved(QUrl(installerUrl));
    if (!resolved.isValid() || resolved.isEmpty()) {
        throw UpdateFormatError(QStringLiteral("latest.json con installer_url inválido"));
    }
    metadata.installerUrl = resolved.toString();
    return metadata;
}

UpdateMetadata UpdateMetadata::fromBody(const HttpBody &body, const QUrl &metadataUrl) {
    if (body.isJson()) {
        if (!body.json().is_object()) {
            throw UpdateFormatError(QStringLiteral("latest.json no es un objeto JSON"));
        }
        return fromJson(body.json(), metadataUrl);
    }
    if (!body.isText()) {
        throw UpdateFormatError(QStringLiteral("latest.json no es un objeto JSON"));
    }
    // The file comes from the network: a deeply nested text is refused like any other non-JSON.
    const auto json = OutsideJson::parse(body.text().toStdString());
    if (!json.is_object()) {
        throw UpdateFormatError(QStringLiteral("latest.json no es un objeto JSON"));
    }
    return fromJson(json, metadataUrl);
}

} // namespace movola

/*
 * Classifies failures by their text and replaces the network ones by a single message. An
 * HttpFailure is judged by its own message alone, other exceptions by their text form against a
 * wider list of markers.
 */
#include "core/backend/dns_error_handler.h"

#include "core/backend/http_failure.h"
#include "core/backend/thrown_value.h"

namespace movola {

bool DNSErrorHandler::isDNSError(const std::exception_ptr &error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure &failure) {
        // The answer is final for an HttpFailure: its match is case-sensitive, and the wider
        // markers below, such as "connection error", are not tried on it.
        const auto &message = failure.message();
        return message && (message->contains(QLatin1String("Failed host lookup")) ||
                           message->contains(QLatin1String("socket_patch")));
    } catch (...) {
    }
    if (!ThrownValue::isException(error)) {
        return false;
    }
    const QString text = ThrownValue::textForm(error).toLower();
    // The text was lower-cased, so markers must be lower case too: "DNS timeout" becomes "dns
    // timeout" and matches "dns".
    for (const char *marker :
         {"failed host lookup", "socket_patch", "dns", "network is unreachable", "connection error"}) {
        if (text.contains(QLatin1String(marker))) {
            return true;
        }
    }
    return false;
}

QString DNSErrorHandler::getFriendlyErrorMessage(const std::exception_ptr &) {
    return QStringLiteral("Error de conexión. Verifique su conexión a internet y vuelva a intentar.");
}

void DNSErrorHandler::rethrowMapped(const std::exception_ptr &failure) {
    if (isDNSError(failure)) {
        throw AppException(getFriendlyErrorMessage(failure));
    }
    std::rethrow_exception(failure);
}

} // namespace movola

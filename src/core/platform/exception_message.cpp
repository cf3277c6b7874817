/*
 * Turns a stored exception into text by rethrowing it, since its type can only be told by catching
 * it.
 */
#include "core/platform/exception_message.h"

namespace movola {

QString exceptionMessage(const std::exception_ptr &error, const QString &fallback) {
    if (!error) {
        return QStringLiteral("null");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return fallback;
    }
}

} // namespace movola

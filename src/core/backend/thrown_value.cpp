/*
 * Classifies a captured exception by rethrowing it, and renders its text.
 */
#include "core/backend/thrown_value.h"

#include "core/config/config_error.h"
#include "core/platform/exception_message.h"

#include <stdexcept>

namespace movola {

bool ThrownValue::isException(const std::exception_ptr &thrown) {
    // Rethrowing a null pointer is undefined, so it is answered first.
    if (!thrown) {
        return false;
    }
    try {
        // Handlers are tried in order: std::logic_error derives from std::exception, so the
        // general handler must come after it.
        std::rethrow_exception(thrown);
    } catch (const std::logic_error &) {
        return false;
    } catch (const ConfigError &) {
        return false;
    } catch (const std::exception &) {
        return true;
    } catch (...) {
        return false;
    }
}

QString ThrownValue::textForm(const std::exception_ptr &thrown) {
    // AppException and HttpFailure answer what() with their text form.
    return exceptionMessage(thrown, QStringLiteral("Unknown error"));
}

} // namespace movola

#include "core/backend/thrown_value.h"

#include "core/backend/app_exception.h"
#include "core/backend/http_failure.h"
#include "core/config/config_error.h"

#include <stdexcept>

namespace movola {

bool ThrownValue::isException(const std::exception_ptr &thrown) {
    if (!thrown) {
        return false;
    }
    try {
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
    if (!thrown) {
        return QStringLiteral("null");
    }
    try {
        std::rethrow_exception(thrown);
    } catch (const AppException &e) {
        return e.toString();
    } catch (const HttpFailure &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace movola

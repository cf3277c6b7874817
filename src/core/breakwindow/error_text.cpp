/*
 * Turns a captured exception into text for console lines and states: one function gives the
 * message, the other the type name. Both rethrow the pointer locally, the only way to learn what
 * it holds.
 */
#include "core/breakwindow/error_text.h"

#include "core/breakwindow/webview_exception.h"
#include "core/platform/exception_message.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace movola {

QString ErrorText::describe(const std::exception_ptr &error) {
    try {
        // Rethrowing a null pointer is undefined, so null goes straight to the fallback text.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const WebviewException &e) {
        return e.toString();
    } catch (...) {
    }
    return exceptionMessage(error, QStringLiteral("error desconocido"));
}

QString ErrorText::stack(const std::exception_ptr &error) {
    if (!error) {
        return QString();
    }
    const std::type_info *type = nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        // The reference yields the dynamic type, and type_info objects outlive this handler.
        type = &typeid(e);
    } catch (...) {
        return QStringLiteral("<unknown>");
    }
#if defined(__GNUC__)
    int status = 0;
    // The demangler allocates with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                 std::free);
    if (status == 0 && name) {
        return QString::fromUtf8(name.get());
    }
#endif
    return QString::fromUtf8(type->name());
}

} // namespace movola

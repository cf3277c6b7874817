/*
 * Deletes three preference keys in one pass and reports the outcome on the console.
 */
#include "core/storage/persistence_service.h"

#include "core/platform/console.h"
#include "core/platform/preferences_store.h"

#include <exception>

namespace movola {

QCoro::Task<> PersistenceService::clearAllData(PreferencesStore &preferences) {
    // One try covers all the removals: when one throws, those after it are not attempted and the
    // error line replaces the success line.
    try {
        // Keys that earlier versions kept; nothing writes them any more.
        preferences.remove(QStringLiteral("work_schedule"));
        preferences.remove(QStringLiteral("user_data"));
        preferences.remove(QStringLiteral("user_configuration"));
        Console::line(QStringLiteral("✅ [Persistence] Todos los datos limpiados"));
    } catch (const std::exception &e) {
        Console::line(QStringLiteral("❌ [Persistence] Error al limpiar datos: ") + QString::fromUtf8(e.what()));
    }
    // Nothing is awaited; co_return is what makes this function a coroutine.
    co_return;
}

} // namespace movola

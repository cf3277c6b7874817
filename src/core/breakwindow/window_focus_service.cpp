/*
 * Finds a top-level window by its title and raises it. The search asks the finders in the order
 * they were added and stops at the first match. Restoring, pausing and raising then run strictly
 * one after another, and an exception from any of these steps ends as a console line instead of
 * reaching the awaiting caller.
 */
#include "core/breakwindow/window_focus_service.h"

#include "core/breakwindow/error_text.h"
#include "core/platform/console.h"

using namespace std::chrono_literals;

namespace movola {

WindowFocusService::WindowFocusService(Clock &clock, BrowserWindowPlatform &browserWindows)
    : _clock(clock), _browserWindows(browserWindows) {
    // First in the list, so a break window wins over a window of the same title from an added
    // finder.
    _finders.append(&_browserWindows);
}

void WindowFocusService::addFinder(TopLevelWindowFinder *finder) {
    // Refusing null here lets find() use the pointers unchecked.
    if (finder && !_finders.contains(finder)) {
        _finders.append(finder);
    }
}

std::shared_ptr<TopLevelWindow> WindowFocusService::find(const QString &title) {
    for (TopLevelWindowFinder *finder : std::as_const(_finders)) {
        if (auto window = finder->findWindow(title)) {
            return window;
        }
    }
    return nullptr;
}

// The title is taken by value because the coroutine can outlive the caller's string once it
// suspends.
QCoro::Task<> WindowFocusService::bringWindowToFront(QString title) {
    Console::line(QString::fromUtf8("🔍 [WindowFocusService] Buscando ventana: \"") + title + QLatin1Char('"'));
    std::exception_ptr failure;
    try {
        auto window = find(title);
        if (!window) {
            Console::line(QString::fromUtf8(
                "⚠️ [WindowFocusService] Ventana no encontrada con título exacto, buscando parcial..."));
            // Each try passes a whole title: "Pausa" is looked up as "Pausa", "pausa" and "PAUSA",
            // and the first hit ends the loop.
            for (const QString &candidate : {title, title.toLower(), title.toUpper()}) {
                window = find(candidate);
                if (window) {
                    break;
                }
            }
        }
        if (!window) {
            Console::line(QString::fromUtf8("⚠️ [WindowFocusService] Ventana no encontrada"));
            co_return;
        }
        Console::line(QString::fromUtf8("✅ [WindowFocusService] Ventana encontrada (HWND: ") +
                      QString::number(window->nativeHandle()) + QLatin1Char(')'));
        auto minimizedCheck = window->isMinimized();
        if (co_await minimizedCheck) {
            Console::line(QString::fromUtf8("📦 [WindowFocusService] Ventana está minimizada, restaurando..."));
            auto restoring = window->restore();
            co_await restoring;
            // Only a window that was just restored gets this pause before it is raised.
            auto pause = _clock.sleepFor(100ms);
            co_await pause;
        }
        auto raising = window->bringToFront();
        co_await raising;
        Console::line(QString::fromUtf8("✅ [WindowFocusService] Ventana traída al frente exitosamente"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(QString::fromUtf8("❌ [WindowFocusService] Error: ") + ErrorText::describe(failure));
    }
}

} // namespace movola

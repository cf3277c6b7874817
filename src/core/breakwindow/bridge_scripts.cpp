/*
 * Reads the break page's JavaScript from Qt resources and hands it out as text. The getters share
 * one loader, which keeps what it has read for the life of the process. Only the sound switch
 * edits its text before returning it.
 */
#include "core/breakwindow/bridge_scripts.h"

#include <QFile>
#include <QHash>

namespace movola {

QString BridgeScripts::load(const char *name) {
    // A plain static without a lock, so calls must not overlap on different threads.
    static QHash<QString, QString> cache;
    const QString path = QStringLiteral(":/movola/breakwindow/") + QLatin1String(name);
    auto it = cache.constFind(path);
    if (it != cache.constEnd()) {
        return *it;
    }
    QFile file(path);
    // The resources are part of this library; a missing one is a build fault.
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    Q_ASSERT_X(!text.isEmpty(), "BridgeScripts", name);
    cache.insert(path, text);
    return text;
}

QString BridgeScripts::overflowFix() {
    return load("overflow_fix.js");
}

QString BridgeScripts::postponeBridge() {
    return load("postpone_bridge.js");
}

QString BridgeScripts::logoutButton() {
    return load("logout_button.js");
}

QString BridgeScripts::logoutButtonRetry() {
    return load("logout_button_retry.js");
}

QString BridgeScripts::soundToggle(bool enabled) {
    // The replacement works on this copy; the cached text keeps its placeholder for the next call.
    QString script = load("sound_toggle.js");
    script.replace(QLatin1String("__MOVOLA_SOUND_ENABLED__"), enabled ? QLatin1String("true") : QLatin1String("false"));
    return script;
}

QString BridgeScripts::focusWindow() {
    return load("focus_window.js");
}

} // namespace movola

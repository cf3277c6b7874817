/*
 * Keeps one key/value table for the whole process, with a flag that tells "never loaded" from
 * "loaded but empty". get and maybeGet throw until load has run. getOr answers with its fallback
 * instead, so code that may run before loading can use it.
 */
#include "core/config/environment_store.h"

#include "core/config/config_error.h"

namespace movola {

EnvironmentStore &EnvironmentStore::instance() {
    static EnvironmentStore store;
    return store;
}

void EnvironmentStore::load(QHash<QString, QString> values) {
    _values = std::move(values);
    _initialized = true;
}

void EnvironmentStore::reset() {
    _values.clear();
    _initialized = false;
}

void EnvironmentStore::requireLoaded() const {
    if (!_initialized) {
        throw ConfigError(QStringLiteral("Las variables de entorno no se han cargado todavía"));
    }
}

QString EnvironmentStore::get(const QString &key) const {
    requireLoaded();
    const auto it = _values.constFind(key);
    // A key stored with an empty value counts as found and returns an empty text; a key that is
    // absent throws.
    if (it == _values.constEnd()) {
        throw ConfigError(QStringLiteral("Variable de entorno no encontrada: ") + key);
    }
    return it.value();
}

std::optional<QString> EnvironmentStore::maybeGet(const QString &key) const {
    requireLoaded();
    const auto it = _values.constFind(key);
    if (it == _values.constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

QString EnvironmentStore::getOr(const QString &key, const QString &fallback) const {
    if (!_initialized) {
        return fallback;
    }
    return _values.value(key, fallback);
}

} // namespace movola

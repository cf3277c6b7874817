/*
 * Gathers the insert-rule problems of one record and raises them together as a single exception. A
 * broken rule appends a line to the list instead of throwing, so check has to come after the rule
 * calls.
 */
#include "core/storage/invalid_data_error.h"

namespace movola {

// Both values go into one arg call, so a "%2" inside the record name is not taken for a
// placeholder.
InvalidDataError::InvalidDataError(const QString &record, const QStringList &problems)
    : std::runtime_error(QStringLiteral("InvalidDataException: %1 no cumple las reglas de inserción: %2")
                             .arg(record, problems.join(QStringLiteral("; ")))
                             .toStdString()),
      _problems(problems) {}

void InsertRules::required(const char *field, bool given) {
    if (!given) {
        _problems << QStringLiteral("%1: es obligatorio y no se indicó").arg(QLatin1String(field));
    }
}

void InsertRules::length(const char *field, const std::optional<QString> &value, int min, int max) {
    if (!value) {
        return;
    }
    // Characters, not UTF-16 units: a letter outside the basic plane counts once.
    const auto count = static_cast<int>(value->toUcs4().size());
    // Both bounds are inclusive: with min 2 and max 5, texts of 2 and 5 characters pass, while 1
    // or 6 adds a problem.
    if (count < min) {
        _problems << QStringLiteral("%1: tiene %2 caracteres, menos del mínimo de %3")
                         .arg(QLatin1String(field))
                         .arg(count)
                         .arg(min);
    } else if (count > max) {
        _problems << QStringLiteral("%1: tiene %2 caracteres, más del máximo de %3")
                         .arg(QLatin1String(field))
                         .arg(count)
                         .arg(max);
    }
}

// The list is not emptied, so a second call throws the same problems again.
void InsertRules::check(const QString &record) const {
    if (!_problems.isEmpty()) {
        throw InvalidDataError(record, _problems);
    }
}

} // namespace movola

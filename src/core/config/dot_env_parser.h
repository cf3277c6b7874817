#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace movola {

// The line syntax of `.prod.env` (build-time values pass through it too, as KEY=value lines):
// comments, an optional `export`, single and double quotes with their escapes, `$NAME` and
// `${NAME}` references to keys of earlier lines, first definition wins. Any text is accepted:
// a line it cannot make sense of is skipped, never an error.
class DotEnvParser {
public:
    static QHash<QString, QString> parse(const QString &text);
    // Parses more lines into `values`: references see the keys already there, and a key already
    // there keeps its value.
    static void parseLinesInto(const QStringList &lines, QHash<QString, QString> &values);

    // Replaces `$NAME` and `${NAME}` by their value in `known` (nothing when unknown); a `$` with a
    // backslash before it is kept as a plain `$`.
    static QString interpolate(const QString &value, const QHash<QString, QString> &known);

private:
    static void parseLine(const QString &rawLine, QHash<QString, QString> &values);
};

} // namespace movola

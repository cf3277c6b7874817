#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace movola {

// The line syntax of `.prod.env` (build-time values pass through it too, as KEY=value lines):
// comments, an optional `export`, single and double quotes with their escapes, `$NAME` and
// `${NAME}` references to keys of earlier lines, first definition wins. Any text is accepted:
// a line it cannot make sense of is skipped, never an error.
class DotEnvParser {
public:
    // The characters that the values of one parse may hold together. References multiply
    // (B=$A$A, C=$B$B, ...), so a few short lines could otherwise ask for gigabytes; a line whose
    // value does not fit in what is left is skipped. Far above any real file (at most 1 MiB).
    static constexpr qsizetype kMaxTotalChars = 4 * 1024 * 1024;

    static QHash<QString, QString> parse(const QString &text);
    // Parses more lines into `values`: references see the keys already there, and a key already
    // there keeps its value.
    static void parseLinesInto(const QStringList &lines, QHash<QString, QString> &values);

    // Replaces `$NAME` and `${NAME}` by their value in `known` (nothing when unknown); a `$` with a
    // backslash before it is kept as a plain `$`. Nothing when the result would be longer than
    // `maxChars`.
    static std::optional<QString> interpolate(const QString &value, const QHash<QString, QString> &known,
                                              qsizetype maxChars = kMaxTotalChars);

private:
    // `room`: the characters the values may still take; lowered by the value this line defines.
    static void parseLine(const QString &rawLine, QHash<QString, QString> &values, qsizetype &room);
};

} // namespace movola

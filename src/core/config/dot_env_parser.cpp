#include "core/config/dot_env_parser.h"

#include <QRegularExpression>

namespace movola {

namespace {

bool isNameStart(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(QChar c) {
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

// Index of the quote that closes the one at index 0: the nearest same quote that has no
// backslash before it; -1 when the value never closes.
qsizetype closingQuote(const QString &raw) {
    const QChar quote = raw.at(0);
    for (qsizetype i = 1; i < raw.size(); ++i) {
        if (raw.at(i) == quote && raw.at(i - 1) != u'\\') {
            return i;
        }
    }
    return -1;
}

QString stripExport(const QString &name) {
    // Only the keyword: "export FOO" names FOO, while "exported_FOO" is a name of its own.
    static const QRegularExpression exportKeyword(QStringLiteral("^\\s*export\\s"));
    QString stripped = name;
    stripped.remove(exportKeyword);
    return stripped.trimmed();
}

} // namespace

QHash<QString, QString> DotEnvParser::parse(const QString &text) {
    QHash<QString, QString> values;
    qsizetype room = kMaxTotalChars;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        parseLine(line.toString(), values, room);
    }
    return values;
}

void DotEnvParser::parseLinesInto(const QStringList &lines, QHash<QString, QString> &values) {
    qsizetype room = kMaxTotalChars;
    for (const QString &value : std::as_const(values)) {
        room -= value.size();
    }
    for (const QString &line : lines) {
        // A value may itself hold line feeds; each piece is a line of its own, as in a file.
        for (const QStringView piece : QStringView(line).split(u'\n')) {
            parseLine(piece.toString(), values, room);
        }
    }
}

void DotEnvParser::parseLine(const QString &rawLine, QHash<QString, QString> &values, qsizetype &room) {
    QString line = rawLine.trimmed();
    // A commented-out line stays a comment even when it holds quotes.
    if (line.startsWith(u'#')) {
        return;
    }
    // A "#" starts a comment when no quote follows it on the line; a "#" before a quote may sit
    // inside a quoted value and is left to the value rules below.
    const qsizetype lastQuote = std::max(line.lastIndexOf(u'\''), line.lastIndexOf(u'"'));
    const qsizetype hash = line.indexOf(u'#', lastQuote + 1);
    if (hash >= 0) {
        line = line.left(hash).trimmed();
    }
    const qsizetype eq = line.indexOf(u'=');
    if (line.isEmpty() || eq < 0) {
        return;
    }
    const QString name = stripExport(line.left(eq));
    if (name.isEmpty() || values.contains(name)) {
        return;
    }

    const QString raw = line.mid(eq + 1).trimmed();
    QString value;
    QChar quote;
    if (!raw.isEmpty() && (raw.at(0) == u'\'' || raw.at(0) == u'"')) {
        const qsizetype close = closingQuote(raw);
        if (close > 0) {
            quote = raw.at(0);
            value = raw.mid(1, close - 1);
        }
    }
    if (quote.isNull()) {
        value = raw;
        const qsizetype valueHash = value.indexOf(u'#');
        if (valueHash >= 0) {
            value.truncate(valueHash);
        }
        value = value.trimmed();
    }

    if (quote == u'\'') {
        value.replace(QStringLiteral("\\'"), QStringLiteral("'"));
    } else {
        if (quote == u'"') {
            value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        }
        const std::optional<QString> expanded = interpolate(value, values, room);
        if (!expanded) {
            return;
        }
        value = *expanded;
    }
    if (value.size() > room) {
        return;
    }
    room -= value.size();
    values.insert(name, value);
}

std::optional<QString> DotEnvParser::interpolate(const QString &value, const QHash<QString, QString> &known,
                                                 qsizetype maxChars) {
    if (!value.contains(u'$')) {
        return value;
    }
    QString out;
    out.reserve(value.size());
    const qsizetype n = value.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = value.at(i);
        if (c == u'\\' && i + 1 < n && value.at(i + 1) == u'$') {
            out += u'$';
            i += 2;
            continue;
        }
        if (c != u'$' || i + 1 >= n) {
            out += c;
            ++i;
            continue;
        }
        const bool braced = value.at(i + 1) == u'{';
        qsizetype start = braced ? i + 2 : i + 1;
        if (start >= n || !isNameStart(value.at(start))) {
            out += c;
            ++i;
            continue;
        }
        qsizetype end = start + 1;
        while (end < n && isNameChar(value.at(end))) {
            ++end;
        }
        if (braced && (end >= n || value.at(end) != u'}')) {
            // "${NAME" without its brace is no reference.
            out += c;
            ++i;
            continue;
        }
        out += known.value(value.mid(start, end - start));
        if (out.size() > maxChars) {
            return std::nullopt;
        }
        i = braced ? end + 1 : end;
    }
    return out;
}

} // namespace movola

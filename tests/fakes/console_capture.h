#pragma once

#include <QStringList>

namespace movola::test {

// Records the program's console lines while it lives (they still reach standard output).
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    const QStringList &lines() const { return _lines; }
    void clear() { _lines.clear(); }
    // Index of the first line that contains `text`, or -1.
    int indexOf(const QString &text, int from = 0) const;
    bool contains(const QString &text) const { return indexOf(text) >= 0; }
    int count(const QString &text) const;

private:
    QStringList _lines;
};

} // namespace movola::test

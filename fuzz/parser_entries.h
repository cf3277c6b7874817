#pragma once

#include <QByteArray>
#include <QString>

#include <span>

namespace movola::fuzz {

// What a reader made of one input: taken, or refused the way the reader documents for a bad
// input (its own format error, an empty result). Anything else, a crash or an undocumented
// exception, is a fault of the reader.
enum class Outcome { Accepted, Refused };

// Feeds one input, as raw bytes from outside, through the same calls the program makes on it.
using Entry = Outcome (*)(const QByteArray &input);

struct Target {
    const char *name;
    Entry entry;
};

// The environment file as the loader reads it, then the configuration accessors over it.
Outcome readEnvironmentFile(const QByteArray &input);
// A text the break page posted (UTF-16, as the page's strings are), read as the window manager
// and the postponement read it.
Outcome readPageMessage(const QByteArray &input);
// A server answer: an optional first line "Content-Type: <type>", then the body. Read as the
// token, directory (document types, organisations, error message) and login answers are read.
Outcome readServiceAnswer(const QByteArray &input);
// "latest.json" as the updater reads it, with the same optional "Content-Type: <type>" line.
Outcome readUpdateMetadata(const QByteArray &input);
// An access or id token, its payload read as the session and the break window read it.
Outcome readTokenPayload(const QByteArray &input);
// The stored copy of the department preferences, read back after a restart and turned into
// today's agenda.
Outcome readStoredPreferences(const QByteArray &input);

// Every target by its name; the name is also the folder of its seed corpus and regression inputs.
std::span<const Target> targets();

} // namespace movola::fuzz

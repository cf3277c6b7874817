#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace movola {

// The environment values built into the program at configure time: the bytes of the file named by
// -DMOVOLA_ENV_FILE and single -DMOVOLA_ENV_<KEY> values. Only the eighteen keys of `keys()` can
// be built in; an empty value counts as absent.
class BuildTimeValues {
public:
    // The CMake option that builds an environment file into the program.
    static constexpr auto kFileOption = "-DMOVOLA_ENV_FILE";

    // The keys that can be defined at build time, in their fixed order.
    static const QStringList &keys();

    BuildTimeValues() = default;
    // `fileText`: an environment file's bytes; `defines`: single values that beat the file's.
    BuildTimeValues(QByteArray fileText, QHash<QString, QString> defines);

    // What this build carries.
    static BuildTimeValues compiled();

    // Each of `keys()` that has a non-empty value, in the order of `keys()`, read with the line
    // syntax of `.prod.env`.
    QList<QPair<QString, QString>> values() const;
    bool isEmpty() const { return values().isEmpty(); }

private:
    QByteArray _fileText;
    QHash<QString, QString> _defines;
};

} // namespace movola

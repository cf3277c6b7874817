#include "engine_flags.h"

#include <QDir>
#include <QList>

namespace movola {

QByteArray EngineFlags::forBreakPage(const QByteArray &existing, bool softwareRendering) {
    QList<QByteArray> flags{"--renderer-process-limit=1"};
    if (softwareRendering) {
        flags << "--disable-gpu"
              << "--in-process-gpu";
    }
    const auto nameOf = [](const QByteArray &flag) {
        const qsizetype equals = flag.indexOf('=');
        return equals < 0 ? flag : flag.left(equals);
    };
    QList<QByteArray> named;
    for (const QByteArray &flag : existing.simplified().split(' ')) {
        named.append(nameOf(flag));
    }
    QByteArray line;
    for (const QByteArray &flag : flags) {
        // The existing line names it already: that setting stays.
        if (!named.contains(nameOf(flag))) {
            line += flag + ' ';
        }
    }
    return (line + existing.simplified()).trimmed();
}

bool EngineFlags::rendersInSoftware() {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen")) {
        return true;
    }
#ifdef Q_OS_LINUX
    return QDir(QStringLiteral("/dev/dri"))
        .entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files | QDir::Readable)
        .isEmpty();
#else
    return false;
#endif
}

void EngineFlags::apply() {
    qputenv(kVariable, forBreakPage(qgetenv(kVariable), rendersInSoftware()));
}

} // namespace movola

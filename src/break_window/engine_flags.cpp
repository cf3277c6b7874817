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
    QByteArray line;
    for (const QByteArray &flag : flags) {
        const QByteArray name = flag.left(flag.indexOf('=') < 0 ? flag.size() : flag.indexOf('='));
        // The existing line names it already: that setting stays.
        if (existing.contains(name)) {
            continue;
        }
        line += flag + ' ';
    }
    return (line + existing).trimmed();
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

#include "engine_flags.h"

#include <QList>

namespace movola {

QByteArray EngineFlags::forBreakPage(const QByteArray &existing) {
    // No --in-process-gpu, even where rendering is in software: with the GPU work inside the host,
    // a host whose window closed took minutes to end.
    const QList<QByteArray> flags{"--renderer-process-limit=1"};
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

void EngineFlags::apply() {
    qputenv(kVariable, forBreakPage(qgetenv(kVariable)));
}

} // namespace movola

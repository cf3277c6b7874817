#include "graphics_backend.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickWindow>

namespace movola {

bool GraphicsBackend::drawsInSoftware(const Machine &machine) {
    // Qt reads the variable itself; whoever set it gets what they asked for.
    if (!machine.quickBackend.trimmed().isEmpty()) {
        return false;
    }
    const QByteArray forced = machine.glAlwaysSoftware.trimmed();
    if (!forced.isEmpty() && forced != "0" && forced.compare("false", Qt::CaseInsensitive) != 0) {
        return true;
    }
    return !machine.hasRenderNode;
}

GraphicsBackend::Machine GraphicsBackend::current(const QString &driDirectory) {
    Machine machine;
    machine.quickBackend = qgetenv("QT_QUICK_BACKEND");
    machine.glAlwaysSoftware = qgetenv("LIBGL_ALWAYS_SOFTWARE");
#ifdef Q_OS_LINUX
    machine.hasRenderNode = false;
    for (const QFileInfo &node : QDir(driDirectory).entryInfoList({QStringLiteral("renderD*")}, QDir::System | QDir::Files)) {
        if (node.isReadable() && node.isWritable()) {
            machine.hasRenderNode = true;
            break;
        }
    }
#else
    Q_UNUSED(driDirectory);
#endif
    return machine;
}

bool GraphicsBackend::apply() {
    if (!drawsInSoftware(current())) {
        return false;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Nothing of the host draws through OpenGL now, yet the engine still asks for a context at
    // start-up: without this the X11 platform loads the software rasteriser just to answer it.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    return true;
}

} // namespace movola

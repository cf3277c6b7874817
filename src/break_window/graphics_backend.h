#pragma once

#include <QByteArray>
#include <QString>

namespace movola {

// How the break window draws its page. Where the machine gives us no GPU (no render node, or
// software OpenGL asked for), drawing through OpenGL means a software rasteriser loaded into the
// host: some 60 MB of it, and a quarter of a second of set-up when the window first shows, right
// when the break is due. Qt Quick's own software renderer draws the same page without either.
class GraphicsBackend {
public:
    // What the choice depends on, read from the machine by current().
    struct Machine {
        QByteArray quickBackend;        // QT_QUICK_BACKEND, a person's or a test's own choice
        QByteArray glAlwaysSoftware;    // LIBGL_ALWAYS_SOFTWARE
        bool hasRenderNode = true;      // a GPU that a process of this user may render on
    };

    static bool drawsInSoftware(const Machine &machine);
    // `driDirectory` holds the kernel's render nodes on Linux; elsewhere a GPU is taken as there.
    static Machine current(const QString &driDirectory = QStringLiteral("/dev/dri"));
    // Chooses the renderer for the windows to come, before the application object exists;
    // true when it is the software one.
    static bool apply();
};

} // namespace movola

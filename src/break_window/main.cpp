// movola-break-window: shows one break window for movola. Started by movola with
// "--server <name>" and its launch token in the environment; see BreakWindowHost.
#include "break_window_host.h"
#include "engine_flags.h"
#include "graphics_backend.h"

#include "core/platform/browser_window_protocol.h"

#include <QApplication>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char *argv[]) {
    // Read and removed before the web engine starts its helper processes, which must not see it.
    QByteArray token = qgetenv(movola::BrowserWindowProtocol::kTokenVariable);
    qunsetenv(movola::BrowserWindowProtocol::kTokenVariable);

    QString serverName;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], movola::BrowserWindowProtocol::kServerOption) == 0) {
            serverName = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    if (serverName.isEmpty() || token.isEmpty()) {
        std::fputs("movola-break-window is started by movola\n", stderr);
        return 2;
    }

    // Only what a break page needs: the engine reads these when it starts.
    movola::EngineFlags::apply();
    // The engine's start-up report would land in movola's console.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // A page drawn in software shares no OpenGL context with anyone.
    if (!movola::GraphicsBackend::apply()) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("movola-break-window"));
    QApplication::setQuitOnLastWindowClosed(false);

    movola::BreakWindowHost host(serverName, token);
    token.fill('\0');
    host.start();
    return app.exec();
}

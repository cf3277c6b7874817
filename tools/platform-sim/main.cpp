// movola-platform-sim: plays the break platform, the update server and the log intake on
// 127.0.0.1 for the demo and the tests. Standard output carries only the base address (and, with
// --print-env, the .prod.env lines); diagnostics go to standard error.
#include "platform_sim_server.h"
#include "signal_watcher.h"
#include "sim_options.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void writeLine(FILE *stream, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("movola-platform-sim"));

    QString error;
    QString exitText;
    const auto settings = movola::platformsim::SimOptions::parse(QCoreApplication::arguments(), &error, &exitText);
    if (!settings) {
        if (!exitText.isEmpty()) {
            std::fputs(exitText.toUtf8().constData(), stdout);
            return 0;
        }
        writeLine(stderr, QStringLiteral("movola-platform-sim: ") + error);
        return 2;
    }

    movola::platformsim::PlatformSimServer server(*settings);
    if (server.start() == 0) {
        writeLine(stderr, QStringLiteral("movola-platform-sim: cannot listen on 127.0.0.1:%1").arg(settings->port));
        return 1;
    }
    writeLine(stdout, server.baseUrl().toString());
    if (settings->printEnv) {
        for (const QString &line : server.envLines())
            writeLine(stdout, line);
    }

    movola::platformsim::SignalWatcher watcher;
    QObject::connect(&watcher, &movola::platformsim::SignalWatcher::stopRequested, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

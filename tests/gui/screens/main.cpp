#include "gui/shell/app_localizations.h"
#include "gui/shell/app_theme.h"

#include <QApplication>
#include <QTest>

#include <memory>

std::unique_ptr<QObject> makeTstErrorDialog();
std::unique_ptr<QObject> makeTstLoginFlow();
std::unique_ptr<QObject> makeTstScreensAroundLogin();

// The screens under the program's theme and language; each class runs in turn, and the exit code
// counts the classes that failed.
int main(int argc, char **argv) {
    QApplication app(argc, argv);
    movola::AppTheme::lightTheme().applyTo(app);
    movola::AppLocalizations::load(QStringLiteral("es"));
    int failed = 0;
    for (auto make : {makeTstErrorDialog, makeTstLoginFlow, makeTstScreensAroundLogin}) {
        const std::unique_ptr<QObject> test = make();
        failed += QTest::qExec(test.get(), argc, argv) != 0 ? 1 : 0;
    }
    return failed;
}

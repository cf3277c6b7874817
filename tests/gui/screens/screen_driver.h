#pragma once

#include "screen_world.h"

#include "gui/screens/simple_login_screen.h"

#include <QString>

namespace movola::test {

// Drives the login screen the way a person does, with the mouse or with the keyboard.
class ScreenDriver {
public:
    explicit ScreenDriver(ScreenWorld &world) : _world(world) {}

    // From the splash screen to the login screen with the document types loaded; null on a timeout.
    SimpleLoginScreen *openLoginScreen();
    // Opens the drop-down with a click and takes the entry of `code`.
    bool clickDocumentType(SimpleLoginScreen *screen, const QString &code);
    // Opens the drop-down with the arrow key, walks to the entry of `code` with the arrow keys, Enter.
    bool keyDocumentType(SimpleLoginScreen *screen, const QString &code);
    // Replaces the number field's text by typing (after Ctrl+A).
    void typeNumber(SimpleLoginScreen *screen, const QString &text);
    // Steps 1 and 2 with the mouse, ending on step 3 once the lookup has ended.
    bool reachOrganisations(SimpleLoginScreen *screen, const QString &code, const QString &number);
    // Clicks the organisation entry in row `row`.
    void clickOrganisation(SimpleLoginScreen *screen, int row);
    // Rows whose marker is ticked.
    static QList<int> tickedRows(SimpleLoginScreen *screen);
    // Clicks the dialog's scrim outside its card.
    void clickOutsideDialog();
    // Presses the open error dialog's "Entendido"; false when no error dialog is open.
    bool pressUnderstood();

private:
    // In the open drop-down list: the arrow keys to the entry in `row`, then Enter.
    bool chooseInOpenList(SimpleLoginScreen *screen, int row);

    ScreenWorld &_world;
};

} // namespace movola::test

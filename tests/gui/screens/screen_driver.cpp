/*
 * Plays a person's mouse and keyboard on the login screen with QTest events, then waits for what
 * each step sets going. openLoginScreen comes first and yields the screen that the other steps
 * work on. Clicking and keying a document type differ in how they open the list and share
 * chooseInOpenList after that; reachOrganisations continues from there to the third page. A wait
 * that runs out ends the step with null or false, so the calling test decides how to fail.
 */
#include "screen_driver.h"

#include "gui/dialogs/error_dialog.h"
#include "gui/screens/document_number_step.h"
#include "gui/screens/document_type_step.h"
#include "gui/screens/organization_step.h"
#include "gui/screens/sliding_pager.h"
#include "gui/shell/dialog_overlay.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace movola::test {

namespace {

constexpr int kTimeout = 20000;

// Both conditions count: a page that is current but still sliding would move away under the next
// click.
bool settledOn(SimpleLoginScreen *screen, int page) {
    return screen->pager()->currentIndex() == page && !screen->pager()->isMoving();
}

} // namespace

SimpleLoginScreen *ScreenDriver::openLoginScreen() {
    _world.open(QStringLiteral("/splash"));
    if (!QTest::qWaitFor([this] { return _world.page<SimpleLoginScreen>() != nullptr; }, kTimeout)) {
        return nullptr;
    }
    SimpleLoginScreen *screen = _world.page<SimpleLoginScreen>();
    // The page can exist before its document types are loaded, and findData would find no code in
    // an empty list.
    if (!QTest::qWaitFor([screen] { return screen->documentTypeStep()->dropDown()->count() > 0; }, kTimeout)) {
        return nullptr;
    }
    return screen;
}

bool ScreenDriver::clickDocumentType(SimpleLoginScreen *screen, const QString &code) {
    QComboBox *dropDown = screen->documentTypeStep()->dropDown();
    // The code is matched against the entry's data, not its visible text; an unknown code gives -1
    // and the list stays closed.
    const int row = dropDown->findData(code);
    if (row < 0) {
        return false;
    }
    // A click opens the list; the entry is then taken in the open list.
    QTest::mouseClick(dropDown, Qt::LeftButton);
    return chooseInOpenList(screen, row);
}

bool ScreenDriver::chooseInOpenList(SimpleLoginScreen *screen, int row) {
    QAbstractItemView *view = screen->documentTypeStep()->dropDown()->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }, kTimeout)) {
        return false;
    }
    // One key moves one row: from row 0 to row 3 takes three Downs. The limit of 20 keys ends the
    // loop if the current row never gets there, so an entry must lie within 20 rows of the current
    // one.
    for (int guard = 0; guard < 20 && view->currentIndex().row() != row; ++guard) {
        QTest::keyClick(view, view->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
    }
    QTest::keyClick(view, Qt::Key_Return);
    return QTest::qWaitFor([screen] { return settledOn(screen, 1); }, kTimeout);
}

bool ScreenDriver::keyDocumentType(SimpleLoginScreen *screen, const QString &code) {
    QComboBox *dropDown = screen->documentTypeStep()->dropDown();
    const int row = dropDown->findData(code);
    // Focus is required here, not set: if the screen did not put it on the drop-down, the keyboard
    // path counts as failed.
    if (row < 0 || QApplication::focusWidget() != dropDown) {
        return false;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    return chooseInOpenList(screen, row);
}

void ScreenDriver::typeNumber(SimpleLoginScreen *screen, const QString &text) {
    QLineEdit *field = screen->documentNumberStep()->numberField();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

bool ScreenDriver::reachOrganisations(SimpleLoginScreen *screen, const QString &code, const QString &number) {
    if (!clickDocumentType(screen, code)) {
        return false;
    }
    typeNumber(screen, number);
    QTest::mouseClick(screen->documentNumberStep()->continueButton(), Qt::LeftButton);
    return QTest::qWaitFor(
        [screen] {
            // Page 2 can be reached while the lookup still runs. Any view other than searching
            // ends the wait, so true does not promise that organisations were found.
            return settledOn(screen, 2) && screen->organizationStep()->view() != OrganizationStep::View::searching;
        },
        kTimeout);
}

void ScreenDriver::clickOrganisation(SimpleLoginScreen *screen, int row) {
    QListWidget *list = screen->organizationStep()->list();
    // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
    // list itself. The row must exist and be scrolled into view.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

QList<int> ScreenDriver::tickedRows(SimpleLoginScreen *screen) {
    QList<int> rows;
    QListWidget *list = screen->organizationStep()->list();
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole + 1).toBool()) {
            rows << i;
        }
    }
    return rows;
}

void ScreenDriver::clickOutsideDialog() {
    const QList<DialogOverlay *> dialogs = DialogOverlay::openDialogs(&_world.window);
    if (!dialogs.isEmpty()) {
        QTest::mouseClick(dialogs.last(), Qt::LeftButton, {}, QPoint(5, 5));
    }
}

bool ScreenDriver::pressUnderstood() {
    // The cast gives null both when no dialog is open and when the top card is of another type.
    auto *dialog = qobject_cast<ErrorDialog *>(_world.topDialogCard());
    if (!dialog) {
        return false;
    }
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    return true;
}

} // namespace movola::test

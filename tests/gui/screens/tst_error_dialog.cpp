/*
 * Drives the error dialog as a person would, over a real main window that has the keyboard. A test
 * starts ErrorDialog::show, which puts the card up and hands back a task that stays pending until
 * the dialog is gone. The card is found through DialogOverlay, then closed by a click, a key or
 * the loss of its window, and the task is awaited last. A counter captured by the follow-up tells
 * how often it ran; where timing matters it is read both before and after that await.
 */
#include "await_task.h"

#include "gui/dialogs/error_dialog.h"
#include "gui/shell/app_localizations.h"
#include "gui/shell/dialog_overlay.h"
#include "gui/shell/main_window.h"

#include <QPushButton>
#include <QTest>

#include <memory>

using namespace movola;

// The error dialog over a main window of its own: what it shows for each kind of message, its width,
// and which ways of closing it run the follow-up.
class TstErrorDialog : public QObject {
    Q_OBJECT
private:
    // Held by pointer because some tests destroy the window in the middle of a dialog; init makes
    // a new one for the next test or data row.
    std::unique_ptr<MainWindow> window;

    // Looks only at the last open dialog. Null means either that none is open or that the last one
    // holds another kind of card.
    ErrorDialog *shown() const {
        const auto dialogs = DialogOverlay::openDialogs(window.get());
        return dialogs.isEmpty() ? nullptr : qobject_cast<ErrorDialog *>(dialogs.last()->card());
    }

private slots:
    // Qt Test runs this before each data row as well as each plain test. The window has to be
    // active, since the focus checks and the key presses below depend on it.
    void init() {
        window = std::make_unique<MainWindow>();
        window->resize(MainWindow::kWidth, MainWindow::kHeight);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    // Runs after a failed check too, so the language loaded by the "english" row cannot leak into
    // a later test that loads none.
    void cleanup() {
        window.reset();
        AppLocalizations::load(QStringLiteral("es"));
    }

    // The first three columns are what goes in, the rest what the card must show. Where no title
    // is given, the expected title changes with the message.
    void showsTheCleanedMessageWithItsTitleAndBadge_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title"); // "-": none given
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<QString>("shownMessage");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("button");

        // A QString column cannot hold an absent optional, so "-" stands for it and the test turns
        // it into std::nullopt.
        const QString none = QStringLiteral("-");
        const QString connection =
            QStringLiteral("Error de conexión. Por favor, verifica tu conexión a internet e intenta nuevamente.");
        const QString longReplacement =
            QStringLiteral("No se pudo completar la operación. Por favor, verifica tus datos e intenta nuevamente.");
        QTest::newRow("unknown user") << QStringLiteral("usuario no encontrado") << none << QStringLiteral("es")
                                      << QStringLiteral("Verifica tus datos")
                                      << QStringLiteral("Usuario no encontrado. Verifica que el número de documento "
                                                        "y la organización sean correctos.")
                                      << true << QStringLiteral("Entendido");
        // This message comes out word for word, yet it still counts as a warning.
        QTest::newRow("connection error")
            << connection << none << QStringLiteral("es") << QStringLiteral("Verifica tus datos") << connection << true
            << QStringLiteral("Entendido");
        QTest::newRow("session expired") << QStringLiteral("Tu sesión expiró. Inicia sesión nuevamente.") << none
                                         << QStringLiteral("es") << QStringLiteral("Error")
                                         << QStringLiteral("Tu sesión expiró. Inicia sesión nuevamente.") << false
                                         << QStringLiteral("Entendido");
        // This row and the next fix the length limit: 201 characters are replaced by the general
        // text and shown as a warning, while 200 are shown whole, as an error.
        QTest::newRow("201 characters") << QString(201, QLatin1Char('x')) << none << QStringLiteral("es")
                                        << QStringLiteral("Verifica tus datos") << longReplacement << true
                                        << QStringLiteral("Entendido");
        QTest::newRow("200 characters") << QString(200, QLatin1Char('x')) << none << QStringLiteral("es")
                                        << QStringLiteral("Error") << QString(200, QLatin1Char('x')) << false
                                        << QStringLiteral("Entendido");
        // Prefixes are stripped one after the other: "Exception: Error: Servidor caído" must lose
        // both.
        QTest::newRow("prefixes removed")
            << QStringLiteral("Exception: Error: Servidor caído") << none << QStringLiteral("es")
            << QStringLiteral("Error") << QStringLiteral("Servidor caído") << false << QStringLiteral("Entendido");
        // A given title is shown as it is. The badge still differs between this row, a warning,
        // and the next, an error.
        QTest::newRow("given title, warning")
            << QStringLiteral("no encontrado") << QStringLiteral("Usuario No registrado") << QStringLiteral("es")
            << QStringLiteral("Usuario No registrado") << QStringLiteral("no encontrado") << true
            << QStringLiteral("Entendido");
        QTest::newRow("given title, error")
            << QStringLiteral("Falla") << QStringLiteral("Otro") << QStringLiteral("es") << QStringLiteral("Otro")
            << QStringLiteral("Falla") << false << QStringLiteral("Entendido");
        // Only the dialog's own words follow the language; the caller's message stays as it came.
        QTest::newRow("english") << QStringLiteral("verifica") << none << QStringLiteral("en")
                                 << QStringLiteral("Verify your data") << QStringLiteral("verifica") << true
                                 << QStringLiteral("Understood");
    }
    void showsTheCleanedMessageWithItsTitleAndBadge() {
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(QString, language);
        QFETCH(QString, shownTitle);
        QFETCH(QString, shownMessage);
        QFETCH(bool, warning);
        QFETCH(QString, button);
        // Loaded before the dialog is shown, so that its title and button are made in the row's
        // language.
        AppLocalizations::load(language);

        int dismissed = 0;
        // The task is kept rather than awaited here: it waits for an answer that only the click
        // further down gives.
        auto showing = ErrorDialog::show(
            window.get(), message, [&dismissed] { ++dismissed; },
            title == QLatin1String("-") ? std::nullopt : std::optional<QString>(title));
        // There is no wait before this lookup, so show must have put the card up by the time it
        // returns.
        ErrorDialog *dialog = shown();
        QVERIFY(dialog);
        QCOMPARE(dialog->titleText(), shownTitle);
        QCOMPARE(dialog->messageText(), shownMessage);
        // Compares two booleans, so a type other than warning passes as "not a warning".
        QCOMPARE(dialog->type() == ErrorDialog::ErrorType::warning, warning);
        QCOMPARE(dialog->confirmButton()->text(), button);
        // The width is polled because layout may settle only once events are processed; both
        // limits are allowed values.
        QTRY_VERIFY(dialog->width() >= ErrorDialog::kMinWidth && dialog->width() <= ErrorDialog::kMaxWidth);

        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        movola::test::awaitTask(std::move(showing));
        QCOMPARE(dismissed, 1);
        QVERIFY(!shown());
    }

    // Whatever closes the dialog, the follow-up runs once for its button and never otherwise.
    void followUpRunsOnlyForTheButton_data() {
        // "how" picks the branch that closes the dialog and "runs" is the expected count. The -1
        // is a mark for "still open", not a count.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("runs");
        QTest::newRow("button clicked") << QStringLiteral("click") << 1;
        QTest::newRow("button twice") << QStringLiteral("double") << 1;
        QTest::newRow("Enter on the button") << QStringLiteral("enter") << 1;
        QTest::newRow("click outside") << QStringLiteral("outside") << 0;
        QTest::newRow("click on the card") << QStringLiteral("card") << -1; // stays open
        QTest::newRow("Esc") << QStringLiteral("escape") << 0;
    }
    // The counter is compared twice, right after the closing action and again after the await, so
    // a follow-up that comes late or a second time is caught.
    void followUpRunsOnlyForTheButton() {
        QFETCH(QString, how);
        QFETCH(int, runs);
        int dismissed = 0;
        auto showing = ErrorDialog::show(window.get(), QStringLiteral("Falla"), [&dismissed] { ++dismissed; });
        ErrorDialog *dialog = shown();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        DialogOverlay *overlay = DialogOverlay::of(dialog);
        if (how == QLatin1String("click")) {
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        } else if (how == QLatin1String("double")) {
            QPushButton *button = dialog->confirmButton();
            QTest::mouseClick(button, Qt::LeftButton);
            if (QPointer<QPushButton> still(button); still) {
                still->click();
            }
        } else if (how == QLatin1String("enter")) {
            // Nothing here sets the focus: the dialog has to give it to its button by itself.
            QTRY_VERIFY(dialog->confirmButton()->hasFocus());
            QTest::keyClick(dialog->confirmButton(), Qt::Key_Return);
        } else if (how == QLatin1String("outside")) {
            // A point near the overlay's corner, away from the card; without one, QTest would
            // click the centre of the overlay.
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));
        } else if (how == QLatin1String("card")) {
            // Half the width across and 8 pixels down: near the card's upper edge, clear of the
            // button.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(dialog->width() / 2, 8));
        } else {
            // Sent to whichever widget has the keyboard, as a real key press would be.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        // The same dialog must still be up with nothing run. It is then closed with its button and
        // the expected count goes from -1 to 1, so the checks below serve this row too.
        if (runs < 0) {
            QVERIFY(shown() == dialog);
            QCOMPARE(dismissed, 0);
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
            runs = 1;
        }
        // Settled as the dialog closes, before the waiting caller resumes.
        QVERIFY(!shown());
        QCOMPARE(dismissed, runs);
        movola::test::awaitTask(std::move(showing));
        QCOMPARE(dismissed, runs);
    }

    // The window (and what the follow-up touches) may go right after the press, before the waiting
    // caller resumes: the follow-up has already run, once, and nothing runs later.
    void windowGoneRightAfterThePress() {
        int dismissed = 0;
        auto showing = ErrorDialog::show(window.get(), QStringLiteral("Falla"), [&dismissed] { ++dismissed; });
        ErrorDialog *dialog = shown();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        window.reset();
        // Read before the await on purpose: a follow-up left to the resumed caller would still
        // count 0 here.
        QCOMPARE(dismissed, 1);
        movola::test::awaitTask(std::move(showing));
        QCOMPARE(dismissed, 1);
    }

    // A dialog whose window goes away unanswered ends its caller without the follow-up.
    void windowGoneWhileOpen() {
        int dismissed = 0;
        auto showing = ErrorDialog::show(window.get(), QStringLiteral("Falla"), [&dismissed] { ++dismissed; });
        QVERIFY(shown());
        window.reset();
        // Getting past this line is part of the test, since the task must end although nobody
        // answered the dialog.
        movola::test::awaitTask(std::move(showing));
        QCOMPARE(dismissed, 0);
    }

    // With a null context there is no card to answer, so the task must finish by itself and can be
    // awaited at once. The window made by init must stay without a dialog.
    void nothingWithoutAContext() {
        int dismissed = 0;
        movola::test::awaitTask(ErrorDialog::show(nullptr, QStringLiteral("Falla"), [&dismissed] { ++dismissed; }));
        QCOMPARE(dismissed, 0);
        QVERIFY(!shown());
    }
};

#include "tst_error_dialog.moc"

// Hands the test out as a plain QObject, because its class is defined only in this source file.
std::unique_ptr<QObject> makeTstErrorDialog() {
    return std::make_unique<TstErrorDialog>();
}

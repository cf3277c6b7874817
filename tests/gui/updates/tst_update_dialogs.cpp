// The five update dialogs as a person sees them, in Spanish and English: what is written on them
// in reading order, the icon above the title, the card's width, and whether a click beside the
// card closes it. With MOVOLA_SCREENSHOT_DIR set, each dialog is also saved as a picture there.
#include "core/updates/update_check_result.h"
#include "core/updates/update_progress.h"
#include "gui/dialogs/update_available_dialog.h"
#include "gui/dialogs/update_checking_dialog.h"
#include "gui/dialogs/update_failed_dialog.h"
#include "gui/dialogs/update_installing_dialog.h"
#include "gui/dialogs/update_up_to_date_dialog.h"
#include "gui/shell/app_localizations.h"
#include "gui/shell/app_theme.h"
#include "gui/shell/dialog_overlay.h"
#include "gui/widgets/progress_spinner.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <optional>

using namespace movola;

namespace {

// Upper limit in milliseconds for each polled wait. The QTRY macros return as soon as their
// condition holds, so only a failing row spends the whole time.
constexpr int kTimeout = 10000;

// One value for each dialog under test. A new value needs a case in both objectNameOf and
// showDialog, and rows in dialogAsSeen_data.
enum class Kind { checking, upToDate, available, installing, failed };

// The object name is how dialogAsSeen finds the card inside the window, and it also becomes part
// of the screenshot's file name.
const char *objectNameOf(Kind kind) {
    switch (kind) {
    case Kind::checking:
        return "updateCheckingDialog";
    case Kind::upToDate:
        return "updateUpToDateDialog";
    case Kind::available:
        return "updateAvailableDialog";
    case Kind::installing:
        return "updateInstallingDialog";
    case Kind::failed:
        return "updateFailedDialog";
    }
    return "";
}

// The visible texts of a card in reading order: rows from top to bottom (widgets whose vertical
// extents overlap share a row), left to right within a row.
QStringList readingOrder(QWidget *card) {
    // The rectangle is in the card's coordinates, so that widgets nested in different containers
    // can be compared with each other.
    struct Piece {
        QRect rect;
        QString text;
    };
    std::vector<Piece> pieces;
    const auto add = [&](QWidget *widget, const QString &text) {
        // isVisibleTo ignores whether the card itself is on screen yet and leaves out only what is
        // hidden within it. Labels without text, such as the icon, are no part of the reading
        // order.
        if (widget->isVisibleTo(card) && !text.isEmpty()) {
            // Break points are invisible: not part of what a person reads.
            pieces.push_back(
                {QRect(widget->mapTo(card, QPoint(0, 0)), widget->size()), QString(text).remove(QChar(0x200B))});
        }
    };
    for (QLabel *label : card->findChildren<QLabel *>()) {
        add(label, label->text());
    }
    // QLabel and QAbstractButton are separate branches of the widget classes, so the two searches
    // cannot add the same widget twice.
    for (QAbstractButton *button : card->findChildren<QAbstractButton *>()) {
        add(button, button->text());
    }
    // Sorting by vertical centre puts the pieces of one row next to each other even when their
    // heights differ, which the grouping below relies on.
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece &a, const Piece &b) { return a.rect.center().y() < b.rect.center().y(); });
    QStringList texts;
    for (size_t start = 0; start < pieces.size();) {
        size_t end = start + 1;
        int bottom = pieces[start].rect.bottom();
        // A row grows while the next piece starts at or above the lowest edge so far. With extents
        // 100-119, 104-115 and 110-130, the third joins because 110 <= 119, and the edge moves to
        // 130. QRect::bottom() is the last pixel inside, so a piece starting at 131 opens a new
        // row.
        while (end < pieces.size() && pieces[end].rect.top() <= bottom) {
            bottom = std::max(bottom, pieces[end].rect.bottom());
            ++end;
        }
        std::sort(pieces.begin() + start, pieces.begin() + end,
                  [](const Piece &a, const Piece &b) { return a.rect.left() < b.rect.left(); });
        for (size_t i = start; i < end; ++i) {
            texts.append(pieces[i].text);
        }
        // end is at least start + 1, so each pass consumes one piece or more and the loop ends.
        start = end;
    }
    return texts;
}

// The failure a tampered download ends with: two digests of 64 digits, no space inside either.
QString checksumError() {
    // Both digests go through one arg() call, which fills %1 and %2 in a single pass. The text has
    // no break points of its own; readingOrder strips U+200B from what the card shows, so this
    // plain string can still be compared with it.
    return QStringLiteral("Exception: SHA256 inválido. esperado=%1, recibido=%2")
        .arg(QString(64, QLatin1Char('a')), QString(64, QLatin1Char('b')));
}

// Completes only when the dialog's own show() does, which is how the test learns that a dialog has
// closed. The coroutine keeps the raw pointers across its suspension, so the window and the
// progress must outlive it.
QCoro::Task<> showDialog(Kind kind, QWidget *window, UpdateProgress *progress) {
    switch (kind) {
    case Kind::checking:
        co_await UpdateCheckingDialog::show(window, nullptr);
        break;
    case Kind::upToDate:
        co_await UpdateUpToDateDialog::show(window);
        break;
    case Kind::available: {
        // The offer goes from 2.3.1 build 51 to 2.4.0 build 52. The card has to join version and
        // build itself for the installed one, which the rows expect as "2.3.1+51".
        UpdateMetadata metadata;
        metadata.version = QStringLiteral("2.4.0");
        metadata.build = 52;
        metadata.versionFull = QStringLiteral("2.4.0+52");
        co_await UpdateAvailableDialog::show(window, UpdateCheckResult{QStringLiteral("2.3.1"), 51, metadata});
        break;
    }
    case Kind::installing:
        co_await UpdateInstallingDialog::show(window, progress, nullptr);
        break;
    case Kind::failed:
        co_await UpdateFailedDialog::show(window, checksumError());
        break;
    }
}

// The first text on the card that does not fit where it is shown: outside the card, or a word
// wider than its line, or more lines than its height holds. Empty when everything fits.
QString cutText(QWidget *card) {
    for (QLabel *label : card->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(card) || label->text().isEmpty()) {
            continue;
        }
        const QRect placed(label->mapTo(card, QPoint(0, 0)), label->size());
        // The width inside the label's margins is what a line of text really has, so it is the
        // limit for both the wrapped and the unwrapped case.
        const int width = label->contentsRect().width();
        const QFontMetrics metrics(label->font());
        bool fits = card->rect().contains(placed);
        if (label->wordWrap()) {
            // Lines are taken to break only at spaces and at zero-width spaces. A text "ab cd",
            // U+200B, "ef" gives the three words "ab", "cd" and "ef", each measured alone; a long
            // digest without break points would count as one word and fail.
            static const QRegularExpression breaks(QStringLiteral("[ \\x{200B}]"));
            for (const QString &word : label->text().split(breaks, Qt::SkipEmptyParts)) {
                fits = fits && metrics.horizontalAdvance(word) <= width;
            }
            // Words that fit one by one may still need more lines than the layout granted.
            // heightForWidth gives the height the wrapped text needs at the present width, so a
            // larger value means that lines are clipped.
            fits = fits && label->heightForWidth(label->width()) <= label->height();
        } else {
            // Without wrapping, the whole text has to fit on its one line.
            fits = fits && metrics.horizontalAdvance(label->text()) <= width;
        }
        if (!fits) {
            return label->text();
        }
    }
    return {};
}

bool nothingCut(QWidget *card) {
    return cutText(card).isEmpty();
}

// A QCoro task starts running when it is called, so the dialog begins to open before this returns.
// The task is moved into the coroutine's frame, while done is a reference that must outlive it. If
// the awaited task throws, done stays false and the waiting test times out.
QCoro::Task<> running(QCoro::Task<> task, bool &done) {
    co_await std::move(task);
    done = true;
}

} // namespace

// QTest::addColumn and QFETCH pass values through Qt's meta-type system, which needs this
// declaration. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

class TstUpdateDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The program's own look: its palette, font and style sheet.
    void initTestCase() { AppTheme::lightTheme().applyTo(*qApp); }
    // Runs after each data row, so an English row does not leave its language behind for whatever
    // runs next.
    void cleanup() { AppLocalizations::load(QStringLiteral("es")); }

    void dialogAsSeen_data() {
        // The values streamed into each row must follow the order of these columns, and each
        // QFETCH in dialogAsSeen must repeat the name and type given here.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts"); // every text on the card, in reading order
        QTest::addColumn<int>("minWidth");
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<QString>("spinnerBeside"); // the text a small spinner sits left of, if any

        const QString error = checksumError();
        // No button and not dismissible: while the check runs, the user has nothing to press. The
        // spinner belongs beside the title here.
        QTest::newRow("checking, es") << Kind::checking << "es"
                                      << QStringList{"Actualizaciones", "Buscando actualizaciones..."} << 300 << 380
                                      << false << QString("Actualizaciones");
        QTest::newRow("checking, en") << Kind::checking << "en" << QStringList{"Updates", "Checking for updates..."}
                                      << 300 << 380 << false << QString("Updates");
        QTest::newRow("up to date, es") << Kind::upToDate << "es"
                                        << QStringList{"Actualizaciones", "No hay actualizaciones disponibles.",
                                                       "Entendido"}
                                        << 300 << 380 << true << QString("");
        QTest::newRow("up to date, en") << Kind::upToDate << "en"
                                        << QStringList{"Updates", "No updates available.", "Understood"} << 300 << 380
                                        << true << QString("");
        // The badges, versions and arrow are listed from left to right, as readingOrder returns
        // the pieces of a row.
        QTest::newRow("available, es")
            << Kind::available << "es"
            << QStringList{"Actualización disponible",
                           "Hay una nueva versión de Brisavel lista para instalar. Te recomendamos actualizar para "
                           "obtener las últimas mejoras y correcciones.",
                           "Actual",
                           "2.3.1+51",
                           "→",
                           "Nueva",
                           "2.4.0+52",
                           "La aplicación se cerrará momentáneamente para completar la instalación.",
                           "Recordar luego",
                           "Actualizar ahora"}
            << 360 << 440 << false << QString("");
        QTest::newRow("available, en")
            << Kind::available << "en"
            << QStringList{"Update available",
                           "A new version of Brisavel is ready to install. We recommend updating to get the latest "
                           "improvements and fixes.",
                           "Current",
                           "2.3.1+51",
                           "→",
                           "New",
                           "2.4.0+52",
                           "The app will close briefly to complete the installation.",
                           "Remind me later",
                           "Update now"}
            << 360 << 440 << false << QString("");
        // The line with the percentage is the text of the UpdateProgress that dialogAsSeen
        // creates, so both must be changed together. Here the spinner sits beside that line, not
        // beside the title.
        QTest::newRow("installing, es") << Kind::installing << "es"
                                        << QStringList{"Actualizando", "Descargando actualización... 42%"} << 320 << 420
                                        << false << QString("Descargando actualización... 42%");
        QTest::newRow("installing, en") << Kind::installing << "en"
                                        << QStringList{"Updating", "Downloading update... 42%"} << 320 << 420 << false
                                        << QString("Downloading update... 42%");
        // The error detail is the same in both languages, because it is passed in ready-made and
        // shown as it is.
        QTest::newRow("failed, es") << Kind::failed << "es"
                                    << QStringList{"No se pudo actualizar",
                                                   "Ocurrió un error descargando o validando la actualización. Podés "
                                                   "intentarlo más tarde desde el menú de la bandeja.",
                                                   error, "Entendido"}
                                    << 320 << 420 << true << QString("");
        QTest::newRow("failed, en") << Kind::failed << "en"
                                    << QStringList{"Could not update",
                                                   "An error occurred while downloading or validating the update. You "
                                                   "can try again later from the tray menu.",
                                                   error, "Understood"}
                                    << 320 << 420 << true << QString("");
    }

    void dialogAsSeen() {
        QFETCH(Kind, kind);
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        QFETCH(int, minWidth);
        QFETCH(int, maxWidth);
        QFETCH(bool, dismissible);
        QFETCH(QString, spinnerBeside);
        // Loaded before the dialog is created, so that its texts are taken in the row's language.
        AppLocalizations::load(language);
        QWidget window;
        // Wide enough to leave room beside every card: the widest allowed is 440, which centred in
        // 900 starts at x = 230, well clear of the click at (10, 10).
        window.resize(900, 640);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The installing dialog mid-download: 42 % of a download whose size is known.
        UpdateProgress progress(language == QLatin1String("es") ? QStringLiteral("Descargando actualización... 42%")
                                                                : QStringLiteral("Downloading update... 42%"));
        progress.setFraction(0.42);

        // Declared before the task that refers to it, so it is destroyed after that task.
        bool done = false;
        auto dialog = running(showDialog(kind, &window, &progress), done);
        QWidget *card = nullptr;
        // The search is repeated on each poll, because the card may not exist yet at the first
        // try. The assignment keeps the last result for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(
            (card = window.findChild<QWidget *>(QLatin1String(objectNameOf(kind)))) && card->isVisible(), kTimeout);
        // Polled as well, since the order is worked out from geometry that the layout may still be
        // settling.
        QTRY_COMPARE_WITH_TIMEOUT(readingOrder(card), texts, kTimeout);
        QVERIFY2(nothingCut(card), qPrintable(cutText(card)));
        QVERIFY2(card->width() >= minWidth && card->width() <= maxWidth, qPrintable(QString::number(card->width())));
        // The card sits in the middle of the window.
        const QRect placed(card->mapTo(&window, QPoint(0, 0)), card->size());
        // One pixel of tolerance covers integer rounding when the free space around the card is
        // odd.
        QVERIFY(qAbs(placed.center().x() - window.rect().center().x()) <= 1);
        QVERIFY(qAbs(placed.center().y() - window.rect().center().y()) <= 1);
        // An icon at the top, above the title.
        auto *icon = card->findChild<QLabel *>(QStringLiteral("dialogIcon"));
        auto *title = card->findChild<QLabel *>(QStringLiteral("dialogTitle"));
        QVERIFY(icon && title && !icon->pixmap().isNull());
        // geometry() is relative to the parent widget, so this comparison needs the icon and the
        // title to have the same parent.
        QVERIFY(icon->geometry().bottom() < title->geometry().top());
        // The title stands out from every other text; secondary lines are in smaller type.
        const int titleSize = QFontInfo(title->font()).pixelSize();
        // QFontInfo reports the size of the font really in use, in pixels, however the size was
        // set. This makes the labels comparable with the theme's body text.
        const int bodySize = QFontInfo(AppTheme::font(TextStyle::BodyMedium)).pixelSize();
        for (QLabel *label : card->findChildren<QLabel *>()) {
            if (label != title && !label->text().isEmpty()) {
                QVERIFY2(QFontInfo(label->font()).pixelSize() < titleSize, qPrintable(label->text()));
            }
        }
        // These labels exist only on some of the dialogs; where one is absent, there is nothing to
        // check.
        for (const char *secondary : {"errorText", "infoBanner"}) {
            if (auto *label = card->findChild<QLabel *>(QLatin1String(secondary))) {
                QVERIFY2(QFontInfo(label->font()).pixelSize() < bodySize, secondary);
            }
        }
        const QList<ProgressSpinner *> spinners = card->findChildren<ProgressSpinner *>();
        if (spinnerBeside.isEmpty()) {
            // Stricter than "none visible": a hidden spinner on the card would fail too.
            QVERIFY(spinners.isEmpty());
        } else {
            QCOMPARE(spinners.size(), 1);
            QLabel *beside = nullptr;
            for (QLabel *label : card->findChildren<QLabel *>()) {
                // Keeps the label whose text matches and stays null when none does, which the next
                // check reports.
                beside = label->text() == spinnerBeside ? label : beside;
            }
            QVERIFY(beside && spinners[0]->isVisible());
            const QRect spinner(spinners[0]->mapTo(card, QPoint(0, 0)), spinners[0]->size());
            const QRect text(beside->mapTo(card, QPoint(0, 0)), beside->size());
            // The spinner must end left of the text with a small gap: a right edge at 47 and a
            // text starting at 60 differ by 13 and pass, while a difference of 17 fails.
            QVERIFY(spinner.right() < text.left() && text.left() - spinner.right() <= 16);
            QVERIFY(qAbs(spinner.center().y() - text.center().y()) <= 2);
            QVERIFY(spinner.width() <= 24);
        }
        if (kind == Kind::available) {
            // Two badges: "Nueva" highlighted, each beside its version on one line.
            const QImage badges = card->grab().toImage();
            // Samples a point 3 pixels in from the left edge at half height, to hit the badge's
            // background and not its letters. A missing badge yields an invalid colour.
            const auto fill = [&](const char *name) {
                auto *badge = card->findChild<QLabel *>(QLatin1String(name));
                return badge ? badges.pixelColor(badge->mapTo(card, QPoint(3, badge->height() / 2))) : QColor();
            };
            // Reference colour of the bare card, taken near its top edge, above the icon.
            const QColor cardFill = badges.pixelColor(card->width() / 2, 4);
            QVERIFY(fill("currentVersionBadge").isValid() && fill("currentVersionBadge") != cardFill);
            QVERIFY(fill("newVersionBadge") != fill("currentVersionBadge") && fill("newVersionBadge") != cardFill);
        }
        if (kind == Kind::installing) {
            auto *bar = card->findChild<QProgressBar *>(QStringLiteral("installProgress"));
            QVERIFY(bar && bar->isVisible());
            // Normalised by the bar's own range, so the check does not depend on it: 42 of 0-100
            // and 420 of 0-1000 both give 0.42. QCOMPARE allows for rounding in doubles.
            QCOMPARE(double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum()), 0.42);
        }

        // Only the button that leads is filled; the others sit flat on the card.
        const QImage seen = window.grab().toImage();
        const QColor cardColour = seen.pixelColor(card->mapTo(&window, QPoint(card->width() / 2, 4)));
        for (QPushButton *button : card->findChildren<QPushButton *>()) {
            const QColor inside = seen.pixelColor(button->mapTo(&window, QPoint(3, button->height() / 2)));
            // Works in both directions: a default button in the card's colour fails, and so does
            // any other button with a fill. On a card without buttons the loop checks nothing.
            QVERIFY2(button->isDefault() == (inside != cardColour), qPrintable(button->text()));
        }

        const QString shots = qEnvironmentVariable("MOVOLA_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            // Spends the extra time, with events still processed, only when pictures were asked
            // for.
            QTest::qWait(400);
            QDir().mkpath(shots);
            window.grab().save(QDir(shots).filePath(
                QStringLiteral("update-%1-%2.png").arg(QLatin1String(objectNameOf(kind)), language)));
        }

        // A click beside the card.
        const QPoint beside(10, 10);
        // childAt returns the topmost visible child at that point. It must be neither the card nor
        // something inside it, or the click would not test the area beside the card.
        QWidget *scrim = window.childAt(beside);
        QVERIFY(scrim && !card->isAncestorOf(scrim) && scrim != card);
        // mouseClick expects a position in the clicked widget's own coordinates, hence the mapping
        // from the window.
        QTest::mouseClick(scrim, Qt::LeftButton, {}, scrim->mapFrom(&window, beside));
        if (dismissible) {
            // The closed dialog lets show() complete. The card is not touched after this, as it
            // may no longer exist.
            QTRY_VERIFY_WITH_TIMEOUT(done, kTimeout);
        } else {
            // That nothing happens cannot be polled for, so events are processed for a fixed time
            // before looking.
            QTest::qWait(100);
            QVERIFY(card->isVisible());
            QVERIFY(!done);
            // The flow that opened it closes it.
            DialogOverlay::finish(card);
            // Waiting for the end here lets the coroutine finish while the window, progress and
            // flag it refers to still exist.
            QTRY_VERIFY_WITH_TIMEOUT(done, kTimeout);
        }
    }
};

// Creates the QApplication before any test function runs, which initTestCase relies on when it
// styles qApp.
QTEST_MAIN(TstUpdateDialogs)
#include "tst_update_dialogs.moc"

/*
 * Switches between a spinner, an error with a retry button and a drop-down, according to the
 * snapshot passed to render(). render() refills the drop-down with its signals blocked and stores
 * each type's name as the item's data. A choice by the user sends that name out through
 * documentTypeChosen, and the retry button only emits a signal, as the step loads nothing itself.
 * An event filter makes the arrows and Enter open the list.
 */
#include "gui/screens/document_type_step.h"

#include "core/backend/thrown_value.h"
#include "gui/shell/app_localizations.h"
#include "gui/widgets/field_label.h"
#include "gui/widgets/material_button.h"
#include "gui/widgets/progress_spinner.h"
#include "gui/widgets/svg_icon.h"
#include "gui/widgets/text_label.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace movola {

DocumentTypeStep::DocumentTypeStep(QWidget *parent) : QWidget(parent) {
    const AppTheme &theme = AppTheme::lightTheme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addWidget(textLabel(AppLocalizations::pick(QStringLiteral("Iniciar sesión"), QStringLiteral("Log in")),
                                TextStyle::HeadlineSmall, this, theme.color(ColorRole::OnSurface)));

    _views = new QStackedWidget(this);
    layout->addWidget(_views);
    layout->addStretch(1);

    _loading = new QWidget(_views);
    auto *loadingLayout = new QVBoxLayout(_loading);
    loadingLayout->addWidget(new ProgressSpinner(36, _loading), 0, Qt::AlignCenter);
    // QStackedWidget makes the first page added the current one, so the spinner shows until
    // render() selects another view.
    _views->addWidget(_loading);

    _error = new QWidget(_views);
    auto *errorLayout = new QVBoxLayout(_error);
    errorLayout->setSpacing(12);
    errorLayout->addWidget(new SvgIcon(QStringLiteral(":/assets/svg/icons/error_outline.svg"), QSize(48, 48),
                                       theme.color(ColorRole::Error), _error),
                           0, Qt::AlignHCenter);
    errorLayout->addWidget(textLabel(QStringLiteral("Error al cargar tipos de documentos"), TextStyle::TitleMedium,
                                     _error, theme.color(ColorRole::OnSurface), Qt::AlignCenter));
    _errorText =
        textLabel(QString(), TextStyle::BodyMedium, _error, theme.color(ColorRole::OnSurfaceVariant), Qt::AlignCenter);
    _errorText->setObjectName(QStringLiteral("documentTypesError"));
    errorLayout->addWidget(_errorText);
    auto *retry = new MaterialButton(QStringLiteral("Reintentar"), MaterialButton::Kind::filled,
                                     QStringLiteral(":/assets/svg/icons/refresh.svg"), _error);
    retry->setObjectName(QStringLiteral("documentTypesRetry"));
    connect(retry, &QPushButton::clicked, this, &DocumentTypeStep::retryRequested);
    _retry = retry;
    errorLayout->addWidget(retry, 0, Qt::AlignHCenter);
    _views->addWidget(_error);

    _form = new QWidget(_views);
    auto *formLayout = new QVBoxLayout(_form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(8);
    const QString label =
        AppLocalizations::pick(QStringLiteral("Tipo de documento*"), QStringLiteral("Document type*"));
    _dropDown = new QComboBox(_form);
    _dropDown->setObjectName(QStringLiteral("documentTypeDropDown"));
    _dropDown->setAccessibleName(label);
    _dropDown->setPlaceholderText(label);
    _dropDown->setMinimumHeight(52);
    _dropDown->setFont(AppTheme::font(TextStyle::BodyLarge));
    // Routes the drop-down's events through eventFilter() before the combo box handles them.
    _dropDown->installEventFilter(this);
    auto *labelView = new FieldLabel(label, _dropDown, _form);
    labelView->setObjectName(QStringLiteral("documentTypeLabel"));
    // A choice made with the mouse or the keyboard in the open list moves on at once.
    connect(_dropDown, &QComboBox::activated, this, [this](int index) {
        // activated is emitted for a choice by the user even when the entry was already current,
        // so someone who came back to this step can pick the same type and move on again.
        if (index >= 0) {
            Q_EMIT documentTypeChosen(_dropDown->itemData(index).toString());
        }
    });
    formLayout->addWidget(labelView);
    formLayout->addWidget(_dropDown);
    // The label stays on its field however tall the other views make the step.
    formLayout->addStretch(1);
    _views->addWidget(_form);
}

// Returns the widget that should take the focus in the visible view: the drop-down, the retry
// button, or null while the spinner shows, which callers have to expect.
QWidget *DocumentTypeStep::firstField() const {
    if (_views->currentWidget() == _form) {
        return _dropDown;
    }
    return _views->currentWidget() == _error ? _retry : nullptr;
}

void DocumentTypeStep::render(const AsyncSnapshot<QList<DocumentType>> &types, const std::optional<QString> &selected) {
    // Loading is tested first, so it wins over an error or a value in the same snapshot.
    if (types.isLoading()) {
        _views->setCurrentWidget(_loading);
        return;
    }
    if (types.hasError()) {
        // remove() takes out each occurrence of the prefix, wherever it stands: "Exception: No
        // network" is shown as "No network".
        _errorText->setText(ThrownValue::textForm(types.error).remove(QStringLiteral("Exception: ")));
        _views->setCurrentWidget(_error);
        return;
    }
    // Refilling changes the current index several times; the blocker keeps the combo box from
    // announcing those changes until render() returns.
    const QSignalBlocker quiet(_dropDown);
    _dropDown->clear();
    // The value is dereferenced without a test, so a snapshot that is neither loading nor failed
    // must carry one. An empty list is fine and gives an empty drop-down.
    for (const DocumentType &type : *types.value) {
        _dropDown->addItem(type.description, type.name);
    }
    // An index of -1 means that no entry is current and the placeholder shows. findData() also
    // returns -1 when the selected name is not in the new list, so a stale choice appears as no
    // choice.
    _dropDown->setCurrentIndex(selected ? _dropDown->findData(*selected) : -1);
    _views->setCurrentWidget(_form);
}

bool DocumentTypeStep::eventFilter(QObject *watched, QEvent *event) {
    // The arrow keys open the list instead of choosing the neighbouring entry: a choice moves on to
    // the next step, so it is made in the open list (arrows, then Enter).
    if (watched == _dropDown && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The filter sits on the combo box and not on its list, so once the list is open the
            // same keys work there as usual. Returning true stops the combo box from also acting
            // on the key.
            _dropDown->showPopup();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace movola

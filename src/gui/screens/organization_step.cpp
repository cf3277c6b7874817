/*
 * Shows one of four stacked views for an organisation lookup and passes the person's actions on as
 * signals; it keeps no choice of its own. The owner calls render with the lookup state and the
 * chosen id, and render picks the view, refills the list when its contents differ and marks the
 * chosen entry. A click, an activation or Space goes through selectItem, which only emits the id;
 * the tick appears once the owner calls render again with that id. The delegate draws from the
 * data that render writes into the items.
 */
#include "gui/screens/organization_step.h"

#include "gui/shell/app_localizations.h"
#include "gui/widgets/material_button.h"
#include "gui/widgets/progress_spinner.h"
#include "gui/widgets/svg_icon.h"
#include "gui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace movola {

namespace {

// Item data that render writes: the id, which selectItem sends out, and the chosen mark, which the
// delegate reads.
constexpr int kIdRole = Qt::UserRole;
constexpr int kSelectedRole = Qt::UserRole + 1;

// One organisation: its name in a rounded tile with a circular marker, ticked when chosen.
class OrganizationDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(200, 60); }

    // Draws the whole row without the base class, so the style's own selection look does not
    // appear. Being chosen and having the keyboard focus are separate: either one gives the border
    // the primary colour, but only the chosen entry gets the 2-pixel border, the tinted tile and
    // the tick.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const AppTheme &theme = AppTheme::lightTheme();
        const bool selected = index.data(kSelectedRole).toBool();
        const bool focused = option.state.testFlag(QStyle::State_HasFocus);
        const QColor primary = theme.color(ColorRole::Primary);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Inset by 4 pixels above and below: a 60-pixel row holds a 52-pixel tile, and
        // neighbouring tiles stand 8 pixels apart.
        const QRectF tile = QRectF(option.rect).adjusted(1, 4, -1, -4);
        painter->setPen(QPen(selected || focused ? primary : theme.color(ColorRole::OutlineVariant), selected ? 2 : 1));
        painter->setBrush(selected ? theme.color(ColorRole::PrimaryContainer).lighter(108) : QColor(Qt::white));
        painter->drawRoundedRect(tile, 12, 12);

        // In a 200 by 60 row at the origin the tile runs from x = 1 to 199, so the marker spans
        // 161 to 183 and is centred on y = 30.
        const qreal d = 22;
        const QRectF marker(tile.right() - 16 - d, tile.center().y() - d / 2, d, d);
        painter->setPen(QPen(selected ? primary : theme.color(ColorRole::Outline), 2));
        painter->setBrush(selected ? primary : QColor(Qt::transparent));
        painter->drawEllipse(marker);
        if (selected) {
            QPen tick(theme.color(ColorRole::OnPrimary), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(tick);
            const QPointF c = marker.center();
            painter->drawPolyline(QPolygonF{c + QPointF(-5, 0.5), c + QPointF(-1.5, 4), c + QPointF(5, -3.5)});
        }

        painter->setPen(theme.color(ColorRole::OnSurface));
        painter->setFont(AppTheme::font(selected ? TextStyle::TitleMedium : TextStyle::BodyLarge));
        // Leaves 16 pixels at the left and, at the right, room for the marker, its margin and a
        // 12-pixel gap: in that same row the text runs from 17 to 149.
        const QRectF text = tile.adjusted(16, 0, -(16 + d + 12), 0);
        // The font must be set before this, because the elision measures with the painter's
        // current font.
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                            static_cast<int>(text.width())));
        painter->restore();
    }
};

// Puts a widget above a line of text and holds both in the middle with equal stretches. The layout
// gives top its parent, so callers can pass one that has none.
QWidget *centredMessage(QWidget *parent, QWidget *top, const QString &text) {
    auto *view = new QWidget(parent);
    auto *layout = new QVBoxLayout(view);
    layout->setSpacing(16);
    layout->addStretch(1);
    layout->addWidget(top, 0, Qt::AlignHCenter);
    layout->addWidget(textLabel(text, TextStyle::BodyLarge, view,
                                AppTheme::lightTheme().color(ColorRole::OnSurfaceVariant), Qt::AlignCenter));
    layout->addStretch(1);
    return view;
}

} // namespace

// Builds all four views up front; render only switches between them. They must be added in the
// order of the View enum, since render uses the enum value as the stack index: searching is 0 and
// list is 3.
OrganizationStep::OrganizationStep(QWidget *parent) : QWidget(parent) {
    const AppTheme &theme = AppTheme::lightTheme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _views = new QStackedWidget(this);
    layout->addWidget(_views);

    _searching = centredMessage(_views, new ProgressSpinner(36),
                                AppLocalizations::pick(QStringLiteral("Buscando organizaciones..."),
                                                       QStringLiteral("Searching organizations...")));
    _views->addWidget(_searching);
    _processing =
        centredMessage(_views, new ProgressSpinner(36),
                       AppLocalizations::pick(QStringLiteral("Procesando..."), QStringLiteral("Processing...")));
    _views->addWidget(_processing);

    // Makes a back button for the given view. A widget has one parent, so the empty view and the
    // list view each need their own; both send the same signal.
    const auto back = [this](QWidget *owner) {
        auto *button = new MaterialButton(AppLocalizations::pick(QStringLiteral("Atrás"), QStringLiteral("Back")),
                                          MaterialButton::Kind::outlined,
                                          QStringLiteral(":/assets/svg/icons/arrow_back.svg"), owner);
        connect(button, &QPushButton::clicked, this, &OrganizationStep::backRequested);
        return button;
    };

    _empty = new QWidget(_views);
    auto *emptyLayout = new QVBoxLayout(_empty);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(new SvgIcon(QStringLiteral(":/assets/svg/icons/business.svg"), QSize(56, 56),
                                       theme.color(ColorRole::Primary), _empty),
                           0, Qt::AlignHCenter);
    emptyLayout->addWidget(textLabel(AppLocalizations::pick(QStringLiteral("No tienes ninguna empresa configurada"),
                                                            QStringLiteral("You don't have any companies configured")),
                                     TextStyle::TitleLarge, _empty, theme.color(ColorRole::OnSurface),
                                     Qt::AlignCenter));
    emptyLayout->addWidget(
        textLabel(AppLocalizations::pick(
                      QStringLiteral("No hay empresas asociadas a este documento con pausas activas configuradas."),
                      QStringLiteral("No organizations found for this document with movolas configured.")),
                  TextStyle::BodyMedium, _empty, theme.color(ColorRole::OnSurfaceVariant), Qt::AlignCenter));
    emptyLayout->addStretch(1);
    auto *emptyButtons = new QHBoxLayout();
    emptyButtons->setSpacing(12);
    _emptyBack = back(_empty);
    _emptyBack->setObjectName(QStringLiteral("emptyBack"));
    _backToStart =
        new MaterialButton(AppLocalizations::pick(QStringLiteral("Volver al inicio"), QStringLiteral("Back to start")),
                           MaterialButton::Kind::filled, {}, _empty);
    _backToStart->setObjectName(QStringLiteral("backToStart"));
    connect(_backToStart, &QPushButton::clicked, this, &OrganizationStep::backToStartRequested);
    emptyButtons->addWidget(_emptyBack, 1);
    emptyButtons->addWidget(_backToStart, 1);
    emptyLayout->addLayout(emptyButtons);
    _views->addWidget(_empty);

    _listView = new QWidget(_views);
    auto *listLayout = new QVBoxLayout(_listView);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(8);
    listLayout->addWidget(textLabel(AppLocalizations::pick(QStringLiteral("Organizaciones a las que perteneces"),
                                                           QStringLiteral("Organizations you belong to")),
                                    TextStyle::HeadlineSmall, _listView, theme.color(ColorRole::OnSurface)));
    listLayout->addWidget(textLabel(AppLocalizations::pick(QStringLiteral("Elige una organización para iniciar sesión"),
                                                           QStringLiteral("Choose an organization to log in")),
                                    TextStyle::BodyMedium, _listView, theme.color(ColorRole::OnSurfaceVariant)));
    _list = new QListWidget(_listView);
    _list->setObjectName(QStringLiteral("organizationList"));
    _list->setAccessibleName(AppLocalizations::pick(QStringLiteral("Organizaciones a las que perteneces"),
                                                    QStringLiteral("Organizations you belong to")));
    _list->setItemDelegate(new OrganizationDelegate(_list));
    _list->setFrameShape(QFrame::NoFrame);
    // Qt's own selection is off: the choice is marked through kSelectedRole, so the arrow keys
    // move the current entry without choosing it.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; outline: none; }"));
    _list->installEventFilter(this);
    // One mouse action, such as a double click, can raise both signals, so organizationSelected
    // may repeat the same id and its receivers must accept that.
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { selectItem(item); });
    connect(_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { selectItem(item); });
    listLayout->addSpacing(8);
    listLayout->addWidget(_list, 1);
    auto *listButtons = new QHBoxLayout();
    listButtons->setSpacing(12);
    _listBack = back(_listView);
    _listBack->setObjectName(QStringLiteral("listBack"));
    _choose = new MaterialButton(AppLocalizations::pick(QStringLiteral("Elegir"), QStringLiteral("Choose")),
                                 MaterialButton::Kind::filled, {}, _listView);
    _choose->setObjectName(QStringLiteral("chooseOrganization"));
    connect(_choose, &QPushButton::clicked, this, &OrganizationStep::chooseRequested);
    listButtons->addWidget(_listBack, 1);
    listButtons->addWidget(_choose, 1);
    listLayout->addLayout(listButtons);
    _views->addWidget(_listView);
}

// Where the keyboard should go in the current view. The searching and processing views have
// nothing to press, so they give null and callers must check for it.
QWidget *OrganizationStep::firstField() const {
    switch (_view) {
    case View::list:
        return _list;
    case View::empty:
        return _emptyBack;
    default:
        return nullptr;
    }
}

// The order of the checks matters: loading wins over an error, and an error over an empty list, so
// a failed lookup that brought no organisations shows the processing view and not the message that
// there are none. Outside the list view, the items and the choose button keep their earlier
// contents until a list is shown again.
void OrganizationStep::render(const OrganizationsState &state, const std::optional<QString> &selectedId,
                              bool canChoose) {
    if (state.isLoading()) {
        _view = View::searching;
    } else if (state.error()) {
        _view = View::processing;
    } else if (state.organizations().isEmpty()) {
        _view = View::empty;
    } else {
        _view = View::list;
    }
    _views->setCurrentIndex(static_cast<int>(_view));
    if (_view != View::list) {
        return;
    }
    // The same list again (a choice was made): only the markers change. Rebuilding it here would
    // delete the entry whose click is still being handled.
    bool sameList = _list->count() == state.organizations().size();
    // Compares id and name position by position and stops at the first difference; the same two
    // organisations in swapped order count as a new list.
    for (int i = 0; sameList && i < _list->count(); ++i) {
        const Organization &organization = state.organizations().at(i);
        sameList =
            _list->item(i)->data(kIdRole).toString() == organization.id && _list->item(i)->text() == organization.name;
    }
    if (!sameList) {
        _list->clear();
        for (const Organization &organization : state.organizations()) {
            // Given the list as its parent, the item adds itself at the end and belongs to the
            // list, whose clear deletes it.
            auto *item = new QListWidgetItem(organization.name, _list);
            item->setData(kIdRole, organization.id);
            item->setData(Qt::AccessibleTextRole, organization.name);
        }
    }
    // Runs for kept and rebuilt lists alike. With no chosen id, or one that is not in the list, no
    // entry is marked.
    for (int i = 0; i < _list->count(); ++i) {
        QListWidgetItem *item = _list->item(i);
        const bool selected = selectedId && *selectedId == item->data(kIdRole).toString();
        item->setData(kSelectedRole, selected);
        // The tick is only painted, so assistive tools get the choice as a description.
        item->setData(Qt::AccessibleDescriptionRole,
                      selected ? AppLocalizations::pick(QStringLiteral("Elegida"), QStringLiteral("Chosen"))
                               : QString());
    }
    _choose->setEnabled(canChoose);
}

// Reports the choice and changes nothing on screen. Null is ignored, as when Space is pressed
// while the list has no current entry.
void OrganizationStep::selectItem(QListWidgetItem *item) {
    if (item) {
        Q_EMIT organizationSelected(item->data(kIdRole).toString());
    }
}

// Makes Space choose the current entry. The key is reported as handled so that the list does not
// act on it too; other events take their normal way.
bool OrganizationStep::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _list && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
            selectItem(_list->currentItem());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace movola

/*
 * Wraps QSystemTrayIcon and its menu and turns clicks into signals. A new menu is normally built
 * at once, but while a menuItemClicked handler runs, setContextMenu() stores the list and a zero
 * timer applies it later. The dispatch counter and the pending list together decide which path is
 * taken.
 */
#include "gui/shell/system_tray.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <stdexcept>

namespace movola {

SystemTray::SystemTray(QObject *parent)
    : QObject(parent), _icon(new QSystemTrayIcon(this)), _menu(std::make_unique<QMenu>()) {
    _menu->setObjectName(QStringLiteral("trayMenu"));
    // Platforms that draw the menu themselves need it on the icon; on the others the icon pops it
    // up on a right click.
    _icon->setContextMenu(_menu.get());
    connect(_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            Q_EMIT leftClicked();
        } else if (reason == QSystemTrayIcon::Context) {
            Q_EMIT rightClicked();
        }
    });
}

// Defined here because deleting the unique_ptr's QMenu needs the full type, which the header only
// declares.
SystemTray::~SystemTray() = default;

QIcon SystemTray::trayIcon(const QString &path) {
    const QIcon file(path);
    // The tray shows the picture small; an .ico's 256 px picture alone would hold 256 KB all day.
    QIcon small;
    // A file with 16, 32 and 256 px pictures keeps 16 and 32. One with only 256 px leaves the new
    // icon null, and the whole file is used.
    for (const QSize size : file.availableSizes()) {
        if (size.width() <= kLargestTrayPicture && size.height() <= kLargestTrayPicture) {
            small.addPixmap(file.pixmap(size));
        }
    }
    return small.isNull() ? file : small;
}

bool SystemTray::isAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTray::setIcon(const QString &path) {
    const QIcon icon = trayIcon(path);
    // An icon may list no sizes and still render, so it is refused only when both tests fail. The
    // throw comes before the change, so a previous icon stays.
    if (icon.availableSizes().isEmpty() && icon.pixmap(32).isNull()) {
        throw std::runtime_error(("the tray cannot show the picture in " + path).toStdString());
    }
    _icon->setIcon(icon);
    _icon->show();
}

void SystemTray::setToolTip(const QString &text) {
    _icon->setToolTip(text);
}

QString SystemTray::toolTip() const {
    return _icon->toolTip();
}

void SystemTray::setContextMenu(QList<TrayMenuItem> items) {
    if (_dispatching > 0) {
        // Several requests during one click share one timer, and the last list wins.
        const bool scheduled = _pendingItems.has_value();
        _pendingItems = std::move(items);
        if (!scheduled) {
            QTimer::singleShot(0, this, [this] {
                if (_pendingItems) {
                    QList<TrayMenuItem> latest = std::move(*_pendingItems);
                    // Emptied before the call, so that a click still in progress can store the
                    // list and schedule a timer again.
                    _pendingItems.reset();
                    setContextMenu(std::move(latest));
                }
            });
        }
        return;
    }
    _pendingItems.reset();
    rebuildMenu(std::move(items));
}

void SystemTray::rebuildMenu(QList<TrayMenuItem> items) {
    _menu->clear();
    for (TrayMenuItem &item : items) {
        item.id = _nextId++;
        if (item.kind == TrayMenuItem::Kind::Separator) {
            _menu->addSeparator();
            continue;
        }
        QAction *action = _menu->addAction(item.label);
        action->setObjectName(item.key);
        action->setEnabled(!item.disabled);
        // Captures a copy of the item with its id already set. Ids keep counting across rebuilds,
        // separators included: after three items, the next menu starts at 4.
        connect(action, &QAction::triggered, this, [this, item] {
            ++_dispatching;
            Q_EMIT menuItemClicked(item);
            --_dispatching;
        });
    }
    _items = std::move(items);
}

void SystemTray::popUpContextMenu() {
    if (!_menu->isVisible()) {
        _menu->popup(QCursor::pos());
    }
}

bool SystemTray::isVisible() const {
    return _icon->isVisible();
}

} // namespace movola

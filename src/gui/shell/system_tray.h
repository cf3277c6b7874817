#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace movola {

// One entry of the tray's context menu. The program dispatches clicks by `key` only; `id` is
// given by the tray in creation order.
struct TrayMenuItem {
    enum class Kind { Normal, Separator };
    QString key;
    Kind kind = Kind::Normal;
    QString label;
    bool disabled = false;
    int id = 0;

    static TrayMenuItem normal(const QString &key, const QString &label) { return {key, Kind::Normal, label, false}; }
    static TrayMenuItem separator() { return {QString(), Kind::Separator, QString(), true}; }
};

// The program's icon in the notification area with its context menu, reporting the user's
// gestures as signals.
class SystemTray final : public QObject {
    Q_OBJECT

public:
    explicit SystemTray(QObject *parent = nullptr);
    ~SystemTray() override;

    // The largest picture of an icon file kept for the tray, in pixels.
    static constexpr int kLargestTrayPicture = 128;

    static bool isAvailable();
    // The file's pictures up to kLargestTrayPicture, or all of them when none is that small.
    static QIcon trayIcon(const QString &path);

    // Sets the icon from a file and shows the icon; throws std::runtime_error when the file holds
    // no picture the tray can show.
    void setIcon(const QString &path);
    void setToolTip(const QString &text);
    QString toolTip() const;
    // Replaces the whole menu. Asked for inside an item's own click, the menu is replaced once the
    // click has returned: the action being triggered must outlive its handler.
    void setContextMenu(QList<TrayMenuItem> items);
    void popUpContextMenu();
    bool isVisible() const;

    const QList<TrayMenuItem> &menuItems() const { return _items; }
    QMenu *menu() const { return _menu.get(); }
    QSystemTrayIcon *icon() const { return _icon; }

Q_SIGNALS:
    void leftClicked();
    void rightClicked();
    void menuItemClicked(const movola::TrayMenuItem &item);

private:
    void rebuildMenu(QList<TrayMenuItem> items);

    QSystemTrayIcon *_icon;
    std::unique_ptr<QMenu> _menu;
    QList<TrayMenuItem> _items;
    int _nextId = 1;
    // Clicks being handled now, and the menu asked for meanwhile.
    int _dispatching = 0;
    std::optional<QList<TrayMenuItem>> _pendingItems;
};

} // namespace movola

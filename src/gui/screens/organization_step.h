#pragma once

#include "core/backend/directory/organizations_state.h"

#include <QWidget>

#include <optional>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;

namespace movola {

// The login screen's third step, by the organisations state: searching, processing a failed lookup
// (the screen shows its dialog), no organisations, or the list to choose from. In the list, the
// arrow keys move between entries and Space or Enter (or a click) chooses the entry.
class OrganizationStep final : public QWidget {
    Q_OBJECT
public:
    enum class View { searching, processing, empty, list };

    explicit OrganizationStep(QWidget *parent = nullptr);

    void render(const OrganizationsState &state, const std::optional<QString> &selectedId, bool canChoose);
    View view() const { return _view; }

    QListWidget *list() const { return _list; }
    QPushButton *chooseButton() const { return _choose; }
    QPushButton *listBackButton() const { return _listBack; }
    QPushButton *emptyBackButton() const { return _emptyBack; }
    QPushButton *backToStartButton() const { return _backToStart; }
    QWidget *firstField() const;

Q_SIGNALS:
    void organizationSelected(const QString &id);
    void backRequested();
    void backToStartRequested();
    void chooseRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectItem(QListWidgetItem *item);

    View _view = View::searching;
    QStackedWidget *_views;
    QWidget *_searching;
    QWidget *_processing;
    QWidget *_empty;
    QWidget *_listView;
    QListWidget *_list;
    QPushButton *_listBack;
    QPushButton *_choose;
    QPushButton *_emptyBack;
    QPushButton *_backToStart;
};

} // namespace movola

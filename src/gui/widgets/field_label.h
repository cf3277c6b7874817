#pragma once

#include <QLabel>
#include <QPointer>

namespace movola {

// The label above a text field or drop-down: in the quiet on-surface-variant colour, and in the
// seed colour at weight 500 while its field has the keyboard, so that the eye finds the field
// being typed into.
class FieldLabel final : public QLabel {
    Q_OBJECT
public:
    FieldLabel(const QString &text, QWidget *field, QWidget *parent = nullptr);

    bool fieldFocused() const { return _focused; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(bool focused);

    QPointer<QWidget> _field;
    bool _focused = false;
};

} // namespace movola

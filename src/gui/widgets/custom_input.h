#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace movola {

// A labelled input of the older login page: the label above a field 450 x 48, either a text field
// or a drop-down of fixed options. It keeps no value beyond what it displays; every change goes to
// `onChanged` (the typed text, or the chosen option) and its owner keeps the values.
class CustomInput final : public QWidget {
    Q_OBJECT
public:
    enum class InputType { text, dropdown };
    using OnChanged = std::function<void(const QString &)>;

    static constexpr int kFieldWidth = 450;
    static constexpr int kFieldHeight = 48;

    CustomInput(const QString &label, const QString &hint, InputType type, QStringList options, OnChanged onChanged,
                QWidget *parent = nullptr);

    QString label() const { return _label; }
    InputType type() const { return _type; }
    // The field that takes the keyboard: the text field or the drop-down.
    QWidget *field() const;
    QLineEdit *lineEdit() const { return _lineEdit; }
    QComboBox *comboBox() const { return _comboBox; }

private:
    QString _label;
    InputType _type;
    OnChanged _onChanged;
    QLabel *_labelView = nullptr;
    QLineEdit *_lineEdit = nullptr;
    QComboBox *_comboBox = nullptr;
};

} // namespace movola

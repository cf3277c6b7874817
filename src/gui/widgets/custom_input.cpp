/*
 * Builds a label above one fixed-size field, a line edit or a combo box depending on the type, and
 * forwards its changes to a single callback as text. The type is fixed at construction, so the
 * other field pointer stays null for the object's life.
 */
#include "gui/widgets/custom_input.h"

#include "gui/shell/app_theme.h"
#include "gui/widgets/field_label.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace movola {

CustomInput::CustomInput(const QString &label, const QString &hint, InputType type, QStringList options,
                         OnChanged onChanged, QWidget *parent)
    : QWidget(parent), _label(label), _type(type), _onChanged(std::move(onChanged)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    QWidget *field = nullptr;
    if (type == InputType::text) {
        _lineEdit = new QLineEdit(this);
        _lineEdit->setPlaceholderText(hint);
        connect(_lineEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
            if (_onChanged) {
                _onChanged(text);
            }
        });
        field = _lineEdit;
    } else {
        _comboBox = new QComboBox(this);
        _comboBox->setPlaceholderText(hint);
        _comboBox->addItems(options);
        // With no option selected, the combo box shows the hint.
        _comboBox->setCurrentIndex(-1);
        // `activated` fires only for a choice made by the user, even of the same option again;
        // `textChanged` above also reports text set by code.
        connect(_comboBox, &QComboBox::activated, this, [this](int index) {
            if (_onChanged && index >= 0) {
                _onChanged(_comboBox->itemText(index));
            }
        });
        field = _comboBox;
    }
    field->setFont(AppTheme::font(TextStyle::BodyLarge));
    field->setFixedSize(kFieldWidth, kFieldHeight);
    field->setAccessibleName(label);
    field->setAccessibleDescription(hint);
    // Created after the field, since the label installs an event filter on it at once.
    _labelView = new FieldLabel(label, field, this);
    layout->addWidget(_labelView);
    layout->addWidget(field);
}

QWidget *CustomInput::field() const {
    return _lineEdit ? static_cast<QWidget *>(_lineEdit) : static_cast<QWidget *>(_comboBox);
}

} // namespace movola

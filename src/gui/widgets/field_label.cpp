/*
 * Watches the focus events of another widget through an event filter and restyles the label to
 * match, without the field knowing about it.
 */
#include "gui/widgets/field_label.h"

#include "gui/shell/app_theme.h"

#include <QEvent>

namespace movola {

FieldLabel::FieldLabel(const QString &text, QWidget *field, QWidget *parent) : QLabel(text, parent), _field(field) {
    setWordWrap(true);
    setBuddy(field);
    field->installEventFilter(this);
    // The field may already have the focus, and no event would announce that.
    follow(field->hasFocus());
}

bool FieldLabel::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        follow(event->type() == QEvent::FocusIn);
    }
    // Focus events are only observed; passing them on lets the field handle them as usual.
    return QLabel::eventFilter(watched, event);
}

void FieldLabel::follow(bool focused) {
    _focused = focused;
    QFont font = AppTheme::font(TextStyle::TitleSmall);
    if (focused) {
        font.setWeight(QFont::Medium);
    }
    setFont(font);
    const QColor colour = focused ? AppTheme::seed() : AppTheme::lightTheme().color(ColorRole::OnSurfaceVariant);
    setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
}

} // namespace movola

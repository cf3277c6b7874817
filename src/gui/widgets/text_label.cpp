/*
 * Builds a themed, wrapping QLabel whose optional colour goes through a style sheet.
 */
#include "gui/widgets/text_label.h"

namespace movola {

QLabel *textLabel(const QString &text, TextStyle style, QWidget *parent, const QColor &color, Qt::Alignment alignment) {
    auto *label = new QLabel(text, parent);
    label->setFont(AppTheme::font(style));
    label->setWordWrap(true);
    label->setAlignment(alignment);
    if (color.isValid()) {
        // HexArgb keeps the alpha: red at alpha 128 becomes #80ff0000.
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    }
    return label;
}

} // namespace movola

#pragma once

#include "gui/shell/app_theme.h"

#include <QColor>
#include <QLabel>

namespace movola {

// A label in one of the theme's text styles, optionally coloured, wrapping its lines.
QLabel *textLabel(const QString &text, TextStyle style, QWidget *parent, const QColor &color = QColor(),
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

} // namespace movola

#pragma once

#include <QColor>
#include <QPixmap>

namespace movola {

// The few pictograms of the shell's dialogs and pages, drawn here so that the program ships no
// icon set.
enum class ShellIcon { Minimize, Info, Error, BackArrow };

// `size` in logical pixels, for the screen's device pixel ratio.
QPixmap shellIcon(ShellIcon icon, int size, const QColor &color, qreal devicePixelRatio = 1.0);

} // namespace movola

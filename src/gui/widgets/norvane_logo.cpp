/*
 * Sets up an `SvgIcon` with the logo resource in white and gives it an accessible name.
 */
#include "gui/widgets/norvane_logo.h"

namespace movola {

NorvaneLogo::NorvaneLogo(QSize size, QWidget *parent)
    : SvgIcon(QString::fromLatin1(kResource), size, QColor(Qt::white), parent) {
    setObjectName(QStringLiteral("norvaneLogo"));
    setAccessibleName(QStringLiteral("Norvane"));
}

} // namespace movola

#pragma once

#include "gui/widgets/svg_icon.h"

namespace movola {

// The maker's wordmark, tinted entirely white, at the size it is given (120 x 29 where the program
// uses it).
class NorvaneLogo final : public SvgIcon {
    Q_OBJECT
public:
    static constexpr auto kResource = ":/assets/svg/Logo.svg";

    explicit NorvaneLogo(QSize size = QSize(120, 29), QWidget *parent = nullptr);
};

} // namespace movola

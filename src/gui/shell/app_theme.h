#pragma once

#include "gui/shell/app_color_scheme_generated.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace movola {

using ColorRole = generated::ColorRole;

// The text scale of the theme.
enum class TextStyle {
    HeadlineLarge,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
};

struct TextStyleMetrics {
    int size = 14;          // logical pixels
    int weight = 400;       // CSS weight, 100..900
    qreal lineHeight = 1.0; // multiple of the size
};

// The program's theme: the Material 3 tonal colour scheme of the seed colour 6D56C9 in its light and
// dark form, the font Manrope with its text scale, and the outlined text fields. Applied to every
// widget through one palette and one style sheet.
class AppTheme {
public:
    static constexpr QRgb kSeed = 0xFF6D56C9;
    static constexpr auto kFontFamily = "Manrope";

    static const AppTheme &lightTheme();
    static const AppTheme &darkTheme();

    bool isDark() const { return _dark; }
    QColor color(ColorRole role) const;
    static QColor seed() { return QColor::fromRgb(kSeed); }
    // Body text: black at 87 % in the light theme, white in the dark one.
    QColor bodyText() const;

    static TextStyleMetrics metrics(TextStyle style);
    static QFont font(TextStyle style);
    // "font-size: 16px; font-weight: 500;" for a style sheet rule.
    static QString css(TextStyle style);

    QPalette palette() const;
    QString styleSheet() const;

    // Registers the Manrope faces built into the program (once); false when none could be loaded.
    static bool registerFonts();
    // Fonts, palette, style sheet and default font of the application.
    void applyTo(QApplication &app) const;

private:
    explicit AppTheme(bool dark) : _dark(dark) {}
    bool _dark;
};

} // namespace movola

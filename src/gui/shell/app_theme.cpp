/*
 * Builds everything the application's look consists of from two shared theme objects whose only
 * state is the dark flag. Colours are picked by that flag, while the text scale is the same for
 * both themes and feeds both the QFont and the style sheet form of a text style. The palette and
 * the style sheet are computed from these on every call and nothing is cached. applyTo() is the
 * end of the path: it makes the fonts available and then hands the results to the application.
 */
#include "gui/shell/app_theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QResource>

#include <array>

namespace movola {

namespace {

// Indexed by the numeric value of TextStyle, so the rows must stay in the order of that enum; a
// swapped row still compiles but gives the wrong metrics. The first row reads as 32 px, weight 800
// and a line height of 32 * 1.25 = 40 px.
constexpr std::array<TextStyleMetrics, 12> kTextScale{{
    {32, 800, 1.25}, // headlineLarge
    {28, 700, 1.29}, // headlineMedium
    {24, 600, 1.33}, // headlineSmall
    {22, 600, 1.27}, // titleLarge
    {16, 500, 1.5},  // titleMedium
    {14, 500, 1.43}, // titleSmall
    {16, 400, 1.5},  // bodyLarge
    {14, 400, 1.43}, // bodyMedium
    {12, 300, 1.33}, // bodySmall
    {14, 400, 1.43}, // labelLarge
    {12, 500, 1.33}, // labelMedium
    {11, 400, 1.45}, // labelSmall
}};

// Alpha goes out as an integer from 0 to 255, not as a fraction: the light body text becomes
// "rgba(0, 0, 0, 222)".
QString rgba(const QColor &color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const AppTheme &AppTheme::lightTheme() {
    static const AppTheme theme(false);
    return theme;
}

const AppTheme &AppTheme::darkTheme() {
    static const AppTheme theme(true);
    return theme;
}

// The role is used directly as an index, so both generated tables have to follow the order of
// ColorRole.
QColor AppTheme::color(ColorRole role) const {
    const auto &scheme = _dark ? generated::kDarkScheme : generated::kLightScheme;
    return scheme.at(static_cast<size_t>(role));
}

QColor AppTheme::bodyText() const {
    return _dark ? QColor(Qt::white) : QColor(0, 0, 0, 222);
}

TextStyleMetrics AppTheme::metrics(TextStyle style) {
    return kTextScale.at(static_cast<size_t>(style));
}

// Qt 6 font weights use the same 100..900 scale as CSS, which is why the weight can be cast as it
// is. The line height is dropped here and in css(), so a caller that needs it has to read it from
// metrics().
QFont AppTheme::font(TextStyle style) {
    const TextStyleMetrics s = metrics(style);
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPixelSize(s.size);
    font.setWeight(static_cast<QFont::Weight>(s.weight));
    return font;
}

QString AppTheme::css(TextStyle style) {
    const TextStyleMetrics s = metrics(style);
    return QStringLiteral("font-size: %1px; font-weight: %2;").arg(s.size).arg(s.weight);
}

QPalette AppTheme::palette() const {
    QPalette p;
    const QColor surface = color(ColorRole::Surface);
    p.setColor(QPalette::Window, surface);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, color(ColorRole::SurfaceContainerLow));
    p.setColor(QPalette::WindowText, bodyText());
    p.setColor(QPalette::Text, bodyText());
    p.setColor(QPalette::PlaceholderText, color(ColorRole::OnSurfaceVariant));
    p.setColor(QPalette::Button, color(ColorRole::Primary));
    p.setColor(QPalette::ButtonText, color(ColorRole::OnPrimary));
    p.setColor(QPalette::ToolTipBase, color(ColorRole::InverseSurface));
    p.setColor(QPalette::ToolTipText, color(ColorRole::InverseOnSurface));
    QColor selection = seed();
    // About 76 of 255, so the text under the highlight stays readable in its normal colour.
    selection.setAlphaF(0.3);
    p.setColor(QPalette::Highlight, selection);
    p.setColor(QPalette::HighlightedText, bodyText());
    p.setColor(QPalette::Link, color(ColorRole::Primary));
    // The calls above without a group set the colour for all groups, so the disabled colours must
    // come after them or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, color(ColorRole::OnSurface).lighter(160));
    p.setColor(QPalette::Disabled, QPalette::WindowText, color(ColorRole::OnSurface).lighter(160));
    return p;
}

QString AppTheme::styleSheet() const {
    QColor selection = seed();
    selection.setAlphaF(0.3);
    // Text fields: outlined, 2 px in the seed colour when focused; the cursor and the selection in the
    // seed colour (the selection at 30 %).
    return QStringLiteral(R"(
QLineEdit, QComboBox, QPlainTextEdit {
    border: 1px solid %1;
    border-radius: 4px;
    padding: 8px 12px;
    background: %2;
    color: %3;
    selection-background-color: %4;
    %5
}
QLineEdit:focus, QComboBox:focus, QPlainTextEdit:focus {
    border: 2px solid %6;
    padding: 7px 11px;
}
QLineEdit:disabled, QComboBox:disabled { color: %7; border-color: %8; }
QComboBox::drop-down { border: none; width: 32px; subcontrol-position: center right; }
QComboBox::down-arrow { image: url(:/assets/svg/icons/arrow_drop_down.svg); width: 24px; height: 24px; }
QToolTip { color: %9; background: %10; border: none; padding: 4px 8px; }
)")
        .arg(rgba(color(ColorRole::Outline)), rgba(color(ColorRole::Surface)), rgba(bodyText()), rgba(selection),
             css(TextStyle::BodyLarge), rgba(seed()), rgba(color(ColorRole::OnSurfaceVariant)),
             rgba(color(ColorRole::OutlineVariant)), rgba(color(ColorRole::InverseOnSurface)))
        .arg(rgba(color(ColorRole::InverseSurface)));
}

// The static initialiser runs the loop once; later calls just return the stored result.
bool AppTheme::registerFonts() {
    static const bool registered = [] {
        bool any = false;
        for (const char *face : {"Light", "Regular", "Medium", "SemiBold", "Bold", "ExtraBold"}) {
            const QString path = QStringLiteral(":/fonts/Manrope-%1.ttf").arg(QString::fromLatin1(face));
            // Straight from the program's image, where the faces are stored uncompressed: through
            // a file read, each face would be copied onto the heap (256 KB apiece) for good.
            const QResource resource(path);
            // The raw bytes are a usable font only when the resource is uncompressed; a compressed
            // or missing face takes the path route instead. fromRawData() does not copy, so the
            // bytes must outlive the font's registration.
            const int id = resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
                               ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                     reinterpret_cast<const char *>(resource.data()), resource.size()))
                               : QFontDatabase::addApplicationFont(path);
            // A failed face returns -1 and does not stop the loop; a single loaded face is enough
            // for true.
            any = id >= 0 || any;
        }
        return any;
    }();
    return registered;
}

// The faces are registered before a font of that family becomes the default. The result is
// ignored: if none loads, Qt substitutes another family.
void AppTheme::applyTo(QApplication &app) const {
    registerFonts();
    QApplication::setPalette(palette());
    QApplication::setFont(font(TextStyle::BodyMedium));
    app.setStyleSheet(styleSheet());
}

} // namespace movola

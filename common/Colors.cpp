#include "Colors.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
// Classic Windows default system colours, indexed by the low byte of a system TColor.
constexpr std::array<TColor, 31> cSystemColors = {
    RGBColor(212, 208, 200), // 0 scroll bar
    RGBColor(58, 110, 165),  // 1 desktop background
    RGBColor(10, 36, 106),   // 2 active caption
    RGBColor(128, 128, 128), // 3 inactive caption
    RGBColor(212, 208, 200), // 4 menu
    RGBColor(255, 255, 255), // 5 window
    RGBColor(0, 0, 0),       // 6 window frame
    RGBColor(0, 0, 0),       // 7 menu text
    RGBColor(0, 0, 0),       // 8 window text
    RGBColor(255, 255, 255), // 9 caption text
    RGBColor(212, 208, 200), // 10 active border
    RGBColor(212, 208, 200), // 11 inactive border
    RGBColor(128, 128, 128), // 12 application workspace
    RGBColor(10, 36, 106),   // 13 highlight
    RGBColor(255, 255, 255), // 14 highlight text
    RGBColor(212, 208, 200), // 15 button face
    RGBColor(128, 128, 128), // 16 button shadow
    RGBColor(128, 128, 128), // 17 grey text
    RGBColor(0, 0, 0),       // 18 button text
    RGBColor(212, 208, 200), // 19 inactive caption text
    RGBColor(255, 255, 255), // 20 button highlight
    RGBColor(64, 64, 64),    // 21 3D dark shadow
    RGBColor(212, 208, 200), // 22 3D light
    RGBColor(0, 0, 0),       // 23 info text
    RGBColor(255, 255, 225), // 24 info background
    RGBColor(0, 0, 0),       // 25 unused
    RGBColor(0, 0, 128),     // 26 hot light
    RGBColor(166, 202, 240), // 27 gradient active caption
    RGBColor(192, 192, 192), // 28 gradient inactive caption
    RGBColor(49, 106, 197),  // 29 menu highlight
    RGBColor(212, 208, 200), // 30 menu bar
};
} // namespace

TColor ColorToRGB(TColor c) {
    if (IsSystemColor(c)) {
        const unsigned index = c & 0xFF;
        return index < cSystemColors.size() ? cSystemColors[index] : clBlack;
    }
    return c;
}

QColor TColorToQColor(TColor c, int alpha) {
    if (c == clNone)
        return QColor(0, 0, 0, 0);
    const TColor rgb = ColorToRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb), alpha);
}

TColor QColorToTColor(const QColor& c) { return RGBColor(c.red(), c.green(), c.blue()); }

QRgb LabToRgb(int L, int a, int b) {
    const double fy = (L * 100.0 / 255 + 16) / 116, fx = fy + (a - 128) / 500.0, fz = fy - (b - 128) / 200.0;
    auto inv = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
    const double X = 0.95047 * inv(fx), Y = inv(fy), Z = 1.08883 * inv(fz);
    auto gamma = [](double c) {
        c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
        return std::clamp(static_cast<int>(std::lround(c * 255)), 0, 255);
    };
    return qRgb(gamma(3.2406 * X - 1.5372 * Y - 0.4986 * Z), gamma(-0.9689 * X + 1.8758 * Y + 0.0415 * Z),
                gamma(0.0557 * X - 0.2040 * Y + 1.0570 * Z));
}

#include "Contrast.h"

#include <algorithm>
#include <cmath>

namespace quorlin::ui {

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

const QColor kBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);

} // namespace

double RelativeLuminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkPalette(const QPalette& palette)
{
    return RelativeLuminance(palette.color(QPalette::Window))
        < RelativeLuminance(palette.color(QPalette::WindowText));
}

QColor WithContrast(const QColor& colour, const QColor& background, double ratio)
{
    if (ContrastRatio(colour, background) >= ratio)
        return colour;
    // Mix towards white or black, whichever stands further from the
    // background; the share grows until the ratio is reached (a bisection).
    const bool lighten = ContrastRatio(kWhite, background) > ContrastRatio(QColor(0, 0, 0), background);
    const QColor target = lighten ? kWhite : QColor(0, 0, 0);
    const QColor from = colour.toRgb();
    // Whole 8-bit channels, as a style sheet or an image will hold the colour.
    auto mix = [&](double share) {
        const auto channel = [share](int a, int b) { return qRound(a + (b - a) * share); };
        return QColor(channel(from.red(), target.red()), channel(from.green(), target.green()),
                      channel(from.blue(), target.blue()));
    };
    double low = 0.0;
    double high = 1.0;
    for (int step = 0; step < 30; ++step) {
        const double middle = (low + high) / 2;
        if (ContrastRatio(mix(middle), background) >= ratio)
            high = middle;
        else
            low = middle;
    }
    // Rounded to whole channels, the colour may fall just short: step on.
    QColor result = mix(high);
    for (double share = high; ContrastRatio(result, background) < ratio && share < 1.0;) {
        share = std::min(1.0, share + 1.0 / 255);
        result = mix(share);
    }
    return result;
}

BandColours ColoursFor(Band band, const QPalette& palette)
{
    const bool dark = IsDarkPalette(palette);
    const QColor window = palette.color(QPalette::Window);
    switch (band) {
    case Band::Link:
        return {window, dark ? WithContrast(kBlue, window) : kBlue};
    case Band::WhiteBand: {
        if (!dark)
            return {kWhite, kBlue};
        const QColor base = palette.color(QPalette::Base);
        return {base, WithContrast(kBlue, base)};
    }
    case Band::RedBand:
        if (!dark)
            return {kRed, kWhite};
        // A deep red that no longer glares beside the dark window: dark
        // enough for white text at the stricter 7:1 (WCAG AAA).
        return {WithContrast(kRed, kWhite, kStrongContrast), kWhite};
    case Band::WhitePage:
        if (!dark)
            return {kWhite, palette.color(QPalette::WindowText)};
        return {window, palette.color(QPalette::WindowText)};
    }
    return {window, palette.color(QPalette::WindowText)};
}

} // namespace quorlin::ui

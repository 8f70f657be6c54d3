#include "shell/window_geometry.hpp"

#include <cmath>

namespace orvella::shell {

namespace {

/// Share of the screen width the window takes, by screen width.
double width_share(int screen_width) {
    if (screen_width >= 3840)
        return 0.3;
    if (screen_width >= 2560)
        return 0.41;
    if (screen_width >= 1920)
        return 0.53;
    if (screen_width >= 1600)
        return 0.5;
    if (screen_width >= 1280)
        return 0.62;
    if (screen_width >= 1024)
        return 0.77;
    return 1.0;
}

/// Drops the fraction of a product computed in doubles: 1440 * 0.7 is 1007.999..., so 1007.
int cut(double value) {
    return static_cast<int>(std::trunc(value));
}

/// Halves and rounds toward minus infinity, also for a (theoretical) negative difference.
int floor_half(int value) {
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

std::string window_placement::text() const {
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
           std::to_string(y);
}

window_placement window_geometry(int screen_width, int screen_height) {
    window_placement placement;
    placement.width = cut(static_cast<double>(screen_width) * width_share(screen_width));
    placement.height = cut(static_cast<double>(screen_height) * 0.7);
    placement.x = floor_half(screen_width - placement.width);
    placement.y = floor_half(screen_height - placement.height);
    return placement;
}

}  // namespace orvella::shell

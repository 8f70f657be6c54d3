#pragma once

#include <string>

namespace orvella::shell {

/// Where the main window goes on a screen: its size and the top-left corner that centres it.
struct window_placement {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;

    /// The placement as "{width}x{height}+{x}+{y}".
    [[nodiscard]] std::string text() const;

    friend bool operator==(const window_placement&, const window_placement&) = default;
};

/// Sizes the window from the screen's width and height in pixels: the width is a share of the
/// screen width that shrinks as screens grow (the whole width below 1024 pixels), the height is
/// 70 % of the screen height, both cut to whole pixels; the window is centred, rounding down.
[[nodiscard]] window_placement window_geometry(int screen_width, int screen_height);

}  // namespace orvella::shell

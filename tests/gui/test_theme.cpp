/*
 * Checks the theme's pure helpers against tables of inputs: pixel scaling with its rounding, the
 * DPI scale factor, hex colour parsing with its fallback grey, and wheel deltas turned into scroll
 * units.
 */
#include <gtest/gtest.h>

#include "gui/theme.hpp"

using namespace kx::gui;

TEST(Theme, PxRoundsHalfToEven) {
    struct Case {
        double scale, n;
        int want;
    };
    // Halves round to even: 12.5 gives 12, 7.5 gives 8, 2.5 gives 2; zero or any result below one
    // becomes 1.
    const Case cases[] = {
        {1.0, 10, 10},  {1.0, 188, 188}, {1.0, 0, 1},  {1.0, 0.4, 1}, {1.0, 2.5, 2},
        {1.0, 3.5, 4},  {1.25, 10, 12},  {1.25, 6, 8}, {1.25, 2, 2},  {1.25, 28, 35},
        {1.25, 0.2, 1}, {1.25, 44, 55},  {1.5, 3, 4},  {1.5, 5, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(px_at(c.n, c.scale), c.want) << c.n << " at " << c.scale;
    }
}

TEST(Theme, ScaleFollowsDpiNeverBelowOne) {
    EXPECT_DOUBLE_EQ(scale_for_dpi(72), 1.0);
    EXPECT_DOUBLE_EQ(scale_for_dpi(96), 1.0);
    // The scale is dpi / 96, with a floor of 1, so 72 dpi still gives 1.0.
    EXPECT_DOUBLE_EQ(scale_for_dpi(120), 1.25);
    EXPECT_DOUBLE_EQ(scale_for_dpi(192), 2.0);
}

TEST(Theme, HexRgb) {
    using RGB = std::array<int, 3>;
    EXPECT_EQ(hex_rgb("#1E1E1E"), (RGB{30, 30, 30}));
    EXPECT_EQ(hex_rgb("1E1E1E"), (RGB{30, 30, 30}));
    EXPECT_EQ(hex_rgb("##a3e635"), (RGB{163, 230, 53}));
    EXPECT_EQ(hex_rgb("#FF5C5C80"), (RGB{255, 92, 92}));
    EXPECT_EQ(hex_rgb("#fff"), (RGB{44, 44, 44}));
    EXPECT_EQ(hex_rgb(""), (RGB{44, 44, 44}));
    EXPECT_EQ(hex_rgb("#zz0000"), (RGB{44, 44, 44}));
}

TEST(Theme, WheelDeltaToUnits) {
    // One notch is 120, the sign flips and the count truncates toward zero: 250 gives -2, -119
    // gives 0.
    const std::pair<int, int> cases[] = {{120, -1}, {-240, 2}, {60, 0},   {-60, 0},
                                         {0, 0},    {-360, 3}, {250, -2}, {-119, 0}};
    for (auto [delta, units] : cases) EXPECT_EQ(wheel_units(delta), units) << delta;
}

/*
 * Checks that the surface is addressed from the top-left while its rows are stored bottom row
 * first. PutDot, GetDot and putTopDownRows must agree on the index (199 - y) * 320 + x, so (0, 0)
 * lands at 63680.
 */
#include <gtest/gtest.h>

#include "Surface.h"

namespace pyrelux {
namespace {

TEST(Surface, CornersMapToBottomUpRows) {
    struct Corner {
        int x, y;
        std::size_t index;
    };
    for (const Corner& corner :
         {Corner{0, 199, 0}, Corner{319, 199, 319}, Corner{0, 0, 63680}, Corner{319, 0, 63999}}) {
        Dots dots{};
        PutDot(dots, corner.x, corner.y, 77);
        EXPECT_EQ(dots[corner.index], 77) << corner.x << "," << corner.y;
    }
}

TEST(Surface, GetDotReadsBackEveryValueUnsigned) {
    Dots dots{};
    for (int value = 0; value < 256; ++value) {
        PutDot(dots, value, 10, static_cast<std::uint8_t>(value));
    }
    // Reading in a second pass also catches a write that disturbed an earlier dot.
    for (int value = 0; value < 256; ++value) {
        EXPECT_EQ(int{GetDot(dots, value, 10)}, value);
    }
}

TEST(Surface, TopDownRowsLandUpright) {
    std::array<std::uint8_t, SurfaceSize> rows{};
    rows[0] = 1;                           // top-left
    rows[SurfaceWidth - 1] = 2;            // top-right
    rows[SurfaceSize - SurfaceWidth] = 3;  // bottom-left
    Dots dots{};
    // The filler 9 differs from the zeros in rows, so the check at (5, 5) shows that unmarked dots
    // are copied too.
    dots.fill(9);
    putTopDownRows(dots, rows);
    EXPECT_EQ(GetDot(dots, 0, 0), 1);
    EXPECT_EQ(GetDot(dots, 319, 0), 2);
    EXPECT_EQ(GetDot(dots, 0, 199), 3);
    EXPECT_EQ(dots[0], 3);  // the bottom row is stored first
    EXPECT_EQ(GetDot(dots, 5, 5), 0);
}

}  // namespace
}  // namespace pyrelux

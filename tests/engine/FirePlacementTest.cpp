/*
 * Checks how a block of cells is scaled and centred in a window, and how a window pixel is mapped
 * back to its cell. Placements come from placeField, whose result carries the cells, a
 * whole-number scale and the top-left pixel; cellAt then reverses that mapping. The last checks
 * pin the edges of FireField, columns 20 to 310 and rows 21 to 199, on which the other numbers
 * rest.
 */
#include <gtest/gtest.h>

#include "FirePlacement.h"

namespace pyrelux {
namespace {

// The scale is the smaller of the two whole quotients, but at least 1: for 1920 x 1080, 1920 / 291
// gives 6 and 1080 / 179 gives 6. Half the spare pixels go before the field, rounded down even
// when negative, so 290 - 291 = -1 gives -1, not 0.
TEST(PlaceField, LargestWholeScaleThatFitsCentred) {
    const struct {
        const char* name;
        int windowWidth;
        int windowHeight;
        CellRect cells;
        FirePlacement expected;
    } cases[] = {
        {"1920 x 1080", 1920, 1080, FireField, {FireField, 6, 87, 3}},
        {"3840 x 2160: the height decides", 3840, 2160, FireField, {FireField, 12, 174, 6}},
        {"1280 x 1024: the width decides", 1280, 1024, FireField, {FireField, 4, 58, 154}},
        {"exactly the field", 291, 179, FireField, {FireField, 1, 0, 0}},
        {"one pixel short of twice", 581, 358, FireField, {FireField, 1, 145, 89}},
        {"twice, one spare pixel goes right", 583, 358, FireField, {FireField, 2, 0, 0}},
        {"smaller than the field: scale 1, overhanging",
         290,
         100,
         FireField,
         {FireField, 1, -1, -40}},
        {"no window at all", 0, 0, FireField, {FireField, 1, -146, -90}},
        {"the whole surface on 1920 x 1080", 1920, 1080, WholeSurface, {WholeSurface, 5, 160, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeField(c.windowWidth, c.windowHeight, c.cells), c.expected);
    }
    const FirePlacement fullHd = placeField(1920, 1080);
    EXPECT_EQ(fullHd.width(), 1746);
    EXPECT_EQ(fullHd.height(), 1074);
}

// The division by the scale must round down, not towards zero. Pixel 86 is one left of the origin,
// and -1 / 6 has to give block -1, hence column 19; truncation would give column 20 again.
TEST(PlaceField, CellUnderAPixel) {
    const FirePlacement placement = placeField(1920, 1080);  // 6 x 6 blocks from (87, 3)
    const struct {
        int x;
        int y;
        Cell expected;
    } cases[] = {
        {87, 3, {20, 21}},         // the field's first pixel
        {92, 8, {20, 21}},         // the last pixel of the same block
        {93, 9, {21, 22}},         // the next block
        {86, 2, {19, 20}},         // just outside, above and left: the cells go on
        {1832, 1076, {310, 199}},  // the field's last pixel
        {1833, 1077, {311, 200}},  // just outside, below and right
        {0, 0, {5, 20}},           // the screen's corner: 87 pixels are 14.5 blocks
        {-1, 1079, {5, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(placement.cellAt(c.x, c.y), c.expected);
    }
    EXPECT_TRUE(FireField.contains(20, 21));
    EXPECT_TRUE(FireField.contains(310, 199));
    EXPECT_FALSE(FireField.contains(19, 100));
    EXPECT_FALSE(FireField.contains(311, 100));
    EXPECT_FALSE(FireField.contains(100, 20));
    EXPECT_FALSE(FireField.contains(100, 200));
}

}  // namespace
}  // namespace pyrelux

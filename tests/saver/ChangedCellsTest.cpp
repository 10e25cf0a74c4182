/*
 * Checks which rectangles changedRectangles reports for the cells that differ between two
 * surfaces, clipped to a shown area. A table of RectCase values drives one parameterised test: it
 * builds two surfaces, compares the returned list with the expected one, then paints that list
 * back with covered and looks up the changed cells in the result. The first comparison pins the
 * exact rectangles and their order; the second ties them to the changes themselves, so a wrong
 * expectation in the table shows up too.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "ChangedCells.h"

namespace pyrelux {
namespace {

// Which cells a list of rectangles covers, as a surface of 1s.
Dots covered(const std::vector<CellRect>& rectangles) {
    // The surface starts as zeros, so a cell outside the rectangles reads 0. Overlapping
    // rectangles just write 1 twice, so only the comparison with the expected list would notice an
    // overlap.
    Dots cells{};
    for (const CellRect& rect : rectangles) {
        for (int y = rect.top; y < rect.top + rect.height; ++y) {
            for (int x = rect.left; x < rect.left + rect.width; ++x) {
                PutDot(cells, x, y, 1);
            }
        }
    }
    return cells;
}

struct Change {
    int x;
    int y;
};

struct RectCase {
    const char* name;
    std::vector<Change> changes;
    CellRect shown;
    std::vector<CellRect> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RectCase; without it a failing case is described by its raw bytes.
void PrintTo(const RectCase& c, std::ostream* out) {
    *out << c.name;
}

class ChangedRectangles : public testing::TestWithParam<RectCase> {};

TEST_P(ChangedRectangles, CoverEveryChangeInFewRectangles) {
    const RectCase& c = GetParam();
    Dots before{};
    Dots after{};
    // Both surfaces start equal, so the cells set to 7 are the only differences to be found.
    for (const Change& change : c.changes) {
        PutDot(after, change.x, change.y, 7);
    }
    const std::vector<CellRect> rectangles = changedRectangles(before, after, c.shown);
    EXPECT_EQ(rectangles, c.expected);
    const Dots cover = covered(rectangles);
    for (const Change& change : c.changes) {
        EXPECT_EQ(GetDot(cover, change.x, change.y), c.shown.contains(change.x, change.y) ? 1 : 0);
    }
}

// In "Rows", rows 50 and 51 span 30 to 40 and row 52 spans 31 to 41, so the joined rectangle runs
// from 30 to 41: 12 wide, 3 high.
INSTANTIATE_TEST_SUITE_P(
    Frames, ChangedRectangles,
    testing::Values(RectCase{"Nothing", {}, FireField, {}},
                    RectCase{"OneCell", {{100, 150}}, FireField, {{100, 150, 1, 1}}},
                    RectCase{"FieldCorners",
                             {{20, 21}, {310, 199}},
                             FireField,
                             {{20, 21, 1, 1}, {310, 199, 1, 1}}},
                    // The palette strip and the margins lie outside the fire field.
                    RectCase{"OutsideTheField", {{5, 5}, {315, 100}, {100, 20}}, FireField, {}},
                    RectCase{"OutsideTheFieldOnTheWholeSurface",
                             {{5, 5}, {315, 100}},
                             WholeSurface,
                             {{5, 5, 1, 1}, {315, 100, 1, 1}}},
                    // A row spans from its first change to its last.
                    RectCase{"RowSpan", {{30, 50}, {40, 50}}, FireField, {{30, 50, 11, 1}}},
                    // Rows of like spans join; a far wider row, and a row after a gap, start anew.
                    RectCase{"Rows",
                             {{30, 50},
                              {40, 50},
                              {30, 51},
                              {40, 51},
                              {31, 52},
                              {41, 52},
                              {30, 53},
                              {300, 53},
                              {30, 60}},
                             FireField,
                             {{30, 50, 12, 3}, {30, 53, 271, 1}, {30, 60, 1, 1}}}),
    [](const testing::TestParamInfo<RectCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace pyrelux

/*
 * Checks how the shown cells are fitted into a window, and which rectangles cover the changes
 * between two surfaces. An area is turned into a rectangle of cells by cellsShown; placementFor
 * takes that rectangle's width and height and gives the scale, offset and size, while
 * changedRectangles clips its result to the rectangle itself. The tests of both functions
 * therefore rest on the values of cellsShown, which have a test of their own.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "Placement.h"

namespace pyrelux {
namespace {

TEST(Placement, LargestWholeScaleCentred) {
    struct Case {
        int width;
        int height;
        SaverArea area;
        Placement expected;
    };
    // The expected values are the scale, the x and y offsets, then the scaled width and height.
    // The 291 x 179 field fits 6 times into 1920 x 1080, giving 1746 x 1074, and the 174 and 6
    // pixels left over halve to 87 and 3. An odd remainder is halved toward zero: 960 - 873 = 87
    // gives 43, and 200 - 291 = -91 gives -45, where rounding down would give -46.
    const std::vector<Case> cases{
        {1920, 1080, SaverArea::FireField, {6, 87, 3, 1746, 1074}},
        {3840, 2160, SaverArea::FireField, {12, 174, 6, 3492, 2148}},
        {1920, 1080, SaverArea::WholeSurface, {5, 160, 40, 1600, 1000}},
        {960, 600, SaverArea::FireField, {3, 43, 31, 873, 537}},
        {1024, 768, SaverArea::WholeSurface, {3, 32, 84, 960, 600}},
        // Exactly one scale fits, and one pixel less does not.
        {582, 358, SaverArea::FireField, {2, 0, 0, 582, 358}},
        {581, 358, SaverArea::FireField, {1, 145, 89, 291, 179}},
        // Too small for even one pixel a cell: scale 1, centred, the edges cut off.
        {200, 100, SaverArea::FireField, {1, -45, -39, 291, 179}},
        {1, 1, SaverArea::WholeSurface, {1, -159, -99, 320, 200}},
    };
    for (const Case& c : cases) {
        const CellRect cells = cellsShown(c.area);
        EXPECT_EQ(placementFor(c.width, c.height, cells.width, cells.height), c.expected)
            << c.width << " x " << c.height;
    }
}

// The field's last column is 20 + 291 - 1 = 310 and its last row 21 + 179 - 1 = 199, the far
// corner that the "FieldCorners" case below changes.
TEST(Placement, ShowsTheFireFieldOrTheWholeSurface) {
    EXPECT_EQ(cellsShown(SaverArea::FireField), (CellRect{20, 21, 291, 179}));
    EXPECT_EQ(cellsShown(SaverArea::WholeSurface), (CellRect{0, 0, 320, 200}));
}

// Which cells a list of rectangles covers, as a surface of 1s.
Dots covered(const std::vector<CellRect>& rectangles) {
    // Painting into a zeroed surface merges the rectangles into one map, so the test can ask about
    // a cell without knowing which rectangle holds it.
    Dots cells{};
    for (const CellRect& rect : rectangles) {
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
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
    // The name becomes the end of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    std::vector<Change> changes;
    SaverArea area;
    std::vector<CellRect> expected;
};

// Has to share a namespace with RectCase for GoogleTest to find it when it prints a parameter.
void PrintTo(const RectCase& c, std::ostream* out) {
    *out << c.name;
}

class ChangedRectangles : public testing::TestWithParam<RectCase> {};

TEST_P(ChangedRectangles, CoverEveryChangeInFewRectangles) {
    const RectCase& c = GetParam();
    Dots before{};
    Dots after{};
    for (const Change& change : c.changes) {
        PutDot(after, change.x, change.y, 7);
    }
    const CellRect shown = cellsShown(c.area);
    const std::vector<CellRect> rectangles = changedRectangles(before, after, shown);
    EXPECT_EQ(rectangles, c.expected);
    const Dots cover = covered(rectangles);
    for (const Change& change : c.changes) {
        // The far edges are exclusive: in the fire field x = 310 is inside, as 310 < 20 + 291, and
        // 311 is not. A change outside must stay uncovered, so a rectangle that spills over onto
        // it fails here.
        const bool inside = change.x >= shown.x && change.x < shown.x + shown.width &&
                            change.y >= shown.y && change.y < shown.y + shown.height;
        EXPECT_EQ(GetDot(cover, change.x, change.y), inside ? 1 : 0);
    }
}

// "OutsideTheField" tries three sides: (5, 5) is left of and above the field, column 315 is past
// 310, and row 20 is just above the first row, 21.
INSTANTIATE_TEST_SUITE_P(
    Frames, ChangedRectangles,
    testing::Values(
        RectCase{"Nothing", {}, SaverArea::FireField, {}},
        RectCase{"OneCell", {{100, 150}}, SaverArea::FireField, {{100, 150, 1, 1}}},
        RectCase{"FieldCorners",
                 {{20, 21}, {310, 199}},
                 SaverArea::FireField,
                 {{20, 21, 1, 1}, {310, 199, 1, 1}}},
        // The palette strip and the margins lie outside the fire field.
        RectCase{"OutsideTheField", {{5, 5}, {315, 100}, {100, 20}}, SaverArea::FireField, {}},
        RectCase{"OutsideTheFieldOnTheWholeSurface",
                 {{5, 5}, {315, 100}},
                 SaverArea::WholeSurface,
                 {{5, 5, 1, 1}, {315, 100, 1, 1}}},
        // A row spans from its first change to its last.
        RectCase{"RowSpan", {{30, 50}, {40, 50}}, SaverArea::FireField, {{30, 50, 11, 1}}},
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
                 SaverArea::FireField,
                 {{30, 50, 12, 3}, {30, 53, 271, 1}, {30, 60, 1, 1}}}),
    [](const testing::TestParamInfo<RectCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace pyrelux

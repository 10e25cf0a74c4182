#include "ChangedCells.h"

#include <algorithm>
#include <cstring>

namespace pyrelux {

namespace {

// A row's changed cells from the first to the last, empty (width 0) when none changed.
struct RowSpan {
    int first = 0;
    int width = 0;
};

RowSpan changedSpan(const Dots& before, const Dots& after, CellRect shown, int y) {
    const std::uint8_t* a = before.data() + dotIndex(shown.left, y);
    const std::uint8_t* b = after.data() + dotIndex(shown.left, y);
    // Most rows of a frame change nothing: those are passed over at the speed of memcmp.
    if (std::memcmp(a, b, static_cast<std::size_t>(shown.width)) == 0) {
        return {};
    }
    int first = 0;
    while (first < shown.width && a[first] == b[first]) {
        ++first;
    }
    int last = shown.width - 1;
    while (a[last] == b[last]) {
        --last;
    }
    return {shown.left + first, last - first + 1};
}

// Joining a row to a rectangle is worth one request less while the joined rectangle holds at
// most a quarter more cells than the rows' own spans.
bool worthJoining(const CellRect& rect, int spanCells, const RowSpan& row) {
    const int left = std::min(rect.left, row.first);
    const int right = std::max(rect.left + rect.width, row.first + row.width);
    const int joined = (right - left) * (rect.height + 1);
    const int own = spanCells + row.width;
    return joined * 4 <= own * 5;
}

}  // namespace

std::vector<CellRect> changedRectangles(const Dots& before, const Dots& after, CellRect shown) {
    std::vector<CellRect> rectangles;
    int spanCells = 0;  // the own cells of the rows in the last rectangle
    bool open = false;  // whether the last rectangle ends at the row above
    for (int y = shown.top; y < shown.top + shown.height; ++y) {
        const RowSpan row = changedSpan(before, after, shown, y);
        if (row.width == 0) {
            open = false;
            continue;
        }
        if (open && worthJoining(rectangles.back(), spanCells, row)) {
            CellRect& rect = rectangles.back();
            const int right = std::max(rect.left + rect.width, row.first + row.width);
            rect.left = std::min(rect.left, row.first);
            rect.width = right - rect.left;
            ++rect.height;
            spanCells += row.width;
        } else {
            rectangles.push_back({row.first, y, row.width, 1});
            spanCells = row.width;
        }
        open = true;
    }
    return rectangles;
}

}  // namespace pyrelux

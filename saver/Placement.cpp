#include "Placement.h"

#include <algorithm>
#include <cstring>

namespace pyrelux {

namespace {

constexpr CellRect FireField{20, 21, 291, 179};
constexpr CellRect WholeSurface{0, 0, SurfaceWidth, SurfaceHeight};

// A row's changed cells from the first to the last, empty (width 0) when none changed.
struct RowSpan {
    int first = 0;
    int width = 0;
};

RowSpan changedSpan(const Dots& before, const Dots& after, CellRect shown, int y) {
    const std::uint8_t* a = before.data() + dotIndex(shown.x, y);
    const std::uint8_t* b = after.data() + dotIndex(shown.x, y);
    // Most rows of a frame change nothing: those are passed over at the speed of memcmp.
    if (std::memcmp(a, b, static_cast<std::size_t>(shown.width)) == 0) {
        return {};
    }
    int first = 0;
    while (first < shown.width && a[first] == b[first]) {
        ++first;
    }
    if (first == shown.width) {
        return {};
    }
    int last = shown.width - 1;
    while (a[last] == b[last]) {
        --last;
    }
    return {shown.x + first, last - first + 1};
}

// Joining a row to a rectangle is worth one request less while the joined rectangle holds at
// most a quarter more cells than the rows' own spans.
bool worthJoining(const CellRect& rect, int spanCells, const RowSpan& row) {
    const int left = std::min(rect.x, row.first);
    const int right = std::max(rect.x + rect.width, row.first + row.width);
    const int joined = (right - left) * (rect.height + 1);
    const int own = spanCells + row.width;
    return joined * 4 <= own * 5;
}

}  // namespace

CellRect cellsShown(SaverArea area) {
    return area == SaverArea::WholeSurface ? WholeSurface : FireField;
}

Placement placementFor(int windowWidth, int windowHeight, int cellsAcross, int cellsDown) {
    const int scale = std::max(1, std::min(windowWidth / cellsAcross, windowHeight / cellsDown));
    Placement placement;
    placement.scale = scale;
    placement.width = cellsAcross * scale;
    placement.height = cellsDown * scale;
    placement.x = (windowWidth - placement.width) / 2;
    placement.y = (windowHeight - placement.height) / 2;
    return placement;
}

std::vector<CellRect> changedRectangles(const Dots& before, const Dots& after, CellRect shown) {
    std::vector<CellRect> rectangles;
    int spanCells = 0;  // the own cells of the rows in the last rectangle
    bool open = false;  // whether the last rectangle ends at the row above
    for (int y = shown.y; y < shown.y + shown.height; ++y) {
        const RowSpan row = changedSpan(before, after, shown, y);
        if (row.width == 0) {
            open = false;
            continue;
        }
        if (open && worthJoining(rectangles.back(), spanCells, row)) {
            CellRect& rect = rectangles.back();
            const int right = std::max(rect.x + rect.width, row.first + row.width);
            rect.x = std::min(rect.x, row.first);
            rect.width = right - rect.x;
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

#pragma once

#include <algorithm>

#include "Surface.h"

// Where the fire goes when it fills a window larger than the surface, such as a whole screen: a
// rectangle of the surface's cells is scaled by the largest whole number that fits the window (at
// least 1), each cell a square block of that many pixels, and centred; the rest of the window is
// the caller's to fill. Pure arithmetic on window pixels, for every front end that draws the fire
// that way.

namespace pyrelux {

// A rectangle of surface cells.
struct CellRect {
    int left;
    int top;
    int width;
    int height;

    constexpr bool contains(int x, int y) const {
        return x >= left && x < left + width && y >= top && y < top + height;
    }
    friend constexpr bool operator==(const CellRect&, const CellRect&) = default;
};

// The cells the fire moves in, below the palette strip: columns 20..310, rows 21..199.
inline constexpr CellRect FireField{20, 21, 291, 179};
// The whole surface, palette strip and margins included.
inline constexpr CellRect WholeSurface{0, 0, SurfaceWidth, SurfaceHeight};

// A surface cell.
struct Cell {
    int x;
    int y;
    friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

// A rectangle of cells placed in a window: each cell is scale x scale pixels, and the rectangle's
// first cell begins at pixel (left, top), which is negative when the window is smaller than the
// rectangle at scale 1.
struct FirePlacement {
    CellRect cells;
    int scale;
    int left;
    int top;

    constexpr int width() const { return cells.width * scale; }
    constexpr int height() const { return cells.height * scale; }

    // The cell whose block holds window pixel (x, y); beyond the rectangle the cells go on at the
    // same scale. Pixels must lie within 2^30 of the rectangle so that nothing overflows.
    constexpr Cell cellAt(int x, int y) const {
        return {cells.left + floorDivide(x - left, scale), cells.top + floorDivide(y - top, scale)};
    }

    friend constexpr bool operator==(const FirePlacement&, const FirePlacement&) = default;

private:
    static constexpr int floorDivide(int a, int b) {
        return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
    }
};

// Places cells in a window of windowWidth x windowHeight pixels. The spare pixels of each axis are
// split evenly; an odd one goes to the right or bottom (to the left or top where the window is
// too small and the rectangle overhangs it).
constexpr FirePlacement placeField(int windowWidth, int windowHeight, CellRect cells = FireField) {
    const int scale = std::max(1, std::min(windowWidth / cells.width, windowHeight / cells.height));
    const auto half = [](int spare) { return spare >= 0 ? spare / 2 : -((1 - spare) / 2); };
    return {cells, scale, half(windowWidth - cells.width * scale),
            half(windowHeight - cells.height * scale)};
}

}  // namespace pyrelux

#pragma once

#include <vector>

#include "SaverOptions.h"
#include "Surface.h"

// Where the saver's picture goes in a window, and which parts of it a new frame changes. The
// picture is a rectangle of surface cells, each drawn as a square block of the largest whole
// scale that fits, centred on black; a new frame redraws only the blocks of the cells that differ
// from the frame shown before it.

namespace pyrelux {

// A rectangle of surface cells in display coordinates (x from the left, y from the top).
struct CellRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const CellRect&, const CellRect&) = default;
};

// The fire field (columns 20..310, rows 21..199), or the whole surface.
CellRect cellsShown(SaverArea area);

// The picture's place in a window: each cell `scale` x `scale` pixels, the top-left pixel at
// (x, y); x and y are negative when even scale 1 is larger than the window.
struct Placement {
    int scale = 1;
    int x = 0;
    int y = 0;
    int width = 0;  // of the scaled picture, in pixels
    int height = 0;
    friend bool operator==(const Placement&, const Placement&) = default;
};

Placement placementFor(int windowWidth, int windowHeight, int cellsAcross, int cellsDown);

// The cells of `shown` whose value differs between two frames, as rectangles that together
// cover every changed cell and no cell of a row without a change. Each row's changes are taken
// from its first to its last changed cell; neighbouring rows join into one rectangle while the
// unchanged cells that joining adds stay few.
std::vector<CellRect> changedRectangles(const Dots& before, const Dots& after, CellRect shown);

}  // namespace pyrelux

#pragma once

#include <vector>

#include "FirePlacement.h"
#include "Surface.h"

// Which parts of the saver's picture a new frame changes: the saver redraws only the blocks of
// the cells that differ from the frame shown before it.

namespace pyrelux {

// The cells of `shown` whose value differs between two frames, as rectangles that together
// cover every changed cell and no cell of a row without a change. Each row's changes are taken
// from its first to its last changed cell; neighbouring rows join into one rectangle while the
// unchanged cells that joining adds stay few.
std::vector<CellRect> changedRectangles(const Dots& before, const Dots& after, CellRect shown);

}  // namespace pyrelux

#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

// Outputs at a scale show each surface cell as a scale x scale block. The writers widen one row of
// cells here and repeat the widened row as their format wants.

namespace pyrelux {

// Writes each of count cells as scale copies of what it stands for (its index, or its colour
// through standFor), from out on; returns the end of what was written.
template <class Out, class StandFor = std::identity>
Out widenRow(const std::uint8_t* cells, int count, int scale, Out out, StandFor standFor = {}) {
    for (int x = 0; x < count; ++x) {
        out = std::fill_n(out, scale, standFor(cells[x]));
    }
    return out;
}

}  // namespace pyrelux

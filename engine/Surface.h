#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The frame surface: 320 x 200 palette indices stored as the pixel bits of a bottom-up 8-bit
// bitmap, so the presentation can hand them on as they are. A byte is at once a pixel's heat and
// its colour index. PutDot and GetDot take display coordinates and trust them.

namespace pyrelux {

inline constexpr int SurfaceWidth = 320;
inline constexpr int SurfaceHeight = 200;
inline constexpr std::size_t SurfaceSize = std::size_t{SurfaceWidth} * SurfaceHeight;  // 64000

using Dots = std::array<std::uint8_t, SurfaceSize>;

// Index of display pixel (x, y) in the bottom-up rows: the bottom row comes first.
constexpr std::size_t dotIndex(int x, int y) {
    return static_cast<std::size_t>((SurfaceHeight - 1 - y) * SurfaceWidth + x);
}

inline void PutDot(Dots& dots, int x, int y, std::uint8_t value) {
    dots[dotIndex(x, y)] = value;
}

inline std::uint8_t GetDot(const Dots& dots, int x, int y) {
    return dots[dotIndex(x, y)];
}

// Stores a whole frame given as rows of 320, top row first, pixel by pixel through PutDot:
// x from 0 to 319 in the outer loop, y from 0 to 199 in the inner one.
inline void putTopDownRows(Dots& dots, std::span<const std::uint8_t, SurfaceSize> rows) {
    for (int x = 0; x < SurfaceWidth; ++x) {
        for (int y = 0; y < SurfaceHeight; ++y) {
            PutDot(dots, x, y, rows[static_cast<std::size_t>(y * SurfaceWidth + x)]);
        }
    }
}

}  // namespace pyrelux

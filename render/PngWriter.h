#pragma once

#include <cstdio>

#include "Palette.h"
#include "Surface.h"

// Writes one frame of the surface as an 8-bit palette PNG (colour type 3): the pixel values
// are the surface's palette indices, top row first, and the palette is the display header's
// 256-entry colour table. At a scale above 1 each surface cell is a scale x scale block of its
// index. libpng does the encoding.

namespace pyrelux {

// Writes the PNG to `file`; returns false when libpng or the file reports an error.
bool writePalettePng(std::FILE* file, const Dots& dots, const BmpInfo& bmpInfo, int scale = 1);

}  // namespace pyrelux

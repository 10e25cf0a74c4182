#pragma once

#include <string>

#include "FrameSink.h"
#include "OutputFiles.h"
#include "Palette.h"
#include "Surface.h"

// Writes a frame of the surface as an 8-bit palette PNG (colour type 3): the pixel values
// are the surface's palette indices, top row first, and the palette is the display header's
// 256-entry colour table. At a scale above 1 each surface cell is a scale x scale block of its
// index. libpng does the encoding. PngWriter keeps the last frame of a render and writes it.

namespace pyrelux {

// Writes the PNG into `file`. Throws OutputError when the file cannot take it, std::bad_alloc
// when libpng runs out of memory.
void writePalettePng(const OutputFile& file, const Dots& dots, const BmpInfo& bmpInfo,
                     int scale = 1);

class PngWriter final : public FrameSink {
public:
    PngWriter(const std::string& output, const BmpInfo& bmpInfo, int scale = 1);

    void addFrame(const Dots& dots) override { lastFrame = dots; }
    void finish() override;

private:
    AtomicFile file;
    BmpInfo header;
    int scale;
    Dots lastFrame{};
};

}  // namespace pyrelux

#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "GifLzwEncoder.h"
#include "Palette.h"
#include "Surface.h"

// Writes frames of the surface as a looping animated GIF, 10 cs a frame, with the display
// header's colour table as the global palette and no local ones. The first frame is whole; every
// later one is the smallest rectangle that holds what changed, drawn over the frame before it
// ("do not dispose"), and inside it the pixels that did not change are written as a transparent
// index that no changed pixel uses, which turns them into long runs for the LZW coder. A frame
// that changes nothing is one unchanged pixel. What a viewer composites is the surface, index for
// index, each cell `scale` pixels wide and high.

namespace pyrelux {

inline constexpr int GifFrameDelay = 10;  // hundredths of a second

class AnimatedGifWriter {
public:
    // Writes the screen descriptor, the palette and the loop extension to `file`.
    AnimatedGifWriter(std::FILE* file, const BmpInfo& bmpInfo, int scale = 1);
    AnimatedGifWriter(const AnimatedGifWriter&) = delete;
    AnimatedGifWriter& operator=(const AnimatedGifWriter&) = delete;

    // Writes a frame. Returns false once the file has reported an error.
    bool addFrame(const Dots& dots);

    // Writes the trailer and flushes. Returns false if any write failed.
    bool finish();

private:
    // Where a frame's image goes, in surface cells (display coordinates), and how it is coded.
    struct FrameImage {
        int left = 0, top = 0, width = 0, height = 0;
        int transparent = -1;  // the transparent index, or -1 for none
        int minimumCodeSize = 2;
        bool changesNothing = false;  // one output pixel, whatever the scale
    };

    FrameImage prepareChangedCells(const Dots& dots);
    FrameImage prepareWholeFrame(const Dots& dots);
    void writeImage(const FrameImage& image);
    bool flush();

    std::FILE* file;
    int scale;
    bool healthy = true;
    bool first = true;
    Dots previous{};
    std::vector<std::uint8_t> cells;   // the image's indices, top row first, one per cell
    std::vector<std::uint8_t> pixels;  // the same at the output's scale
    std::vector<std::uint8_t> blocks;
    std::vector<std::uint8_t> bytes;  // what the next write hands to the file
    GifLzwEncoder encoder;
};

}  // namespace pyrelux

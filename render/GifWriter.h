#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "FrameSink.h"
#include "GifLzwEncoder.h"
#include "OutputFiles.h"
#include "Palette.h"
#include "Surface.h"

// Writes the presented frames as a looping animated GIF, 10 cs a frame, with the display header's
// colour table as the global palette and no local ones. A GIF is a picture for people: what a
// viewer composites is each frame's colours, each cell `scale` pixels wide and high, and every
// cell is written as the lowest index of its colour (the fire's table repeats colours, and noise
// among equal colours would break the coder's strings). The first frame is whole; every later one
// is the smallest rectangle that holds the cells whose colour changed, drawn over the frame before
// it ("do not dispose"), and inside it the cells that did not change are written as a transparent
// index that no changed cell uses, which turns them into runs for the LZW coder. A frame that
// changes nothing is one unchanged pixel. Each frame is coded as it comes, on the caller's
// thread, and written with the next few.

namespace pyrelux {

inline constexpr int GifFrameDelay = 10;  // hundredths of a second

class GifWriter final : public FrameSink {
public:
    // Writes the screen descriptor, the palette and the loop extension. Throws OutputError.
    GifWriter(const std::string& output, const BmpInfo& bmpInfo, int scale = 1);

    void addFrame(const Dots& dots) override;
    void finish() override;

    // The index every cell of a colour is written as: the lowest index with that colour.
    static std::array<std::uint8_t, PaletteSize> lowestIndexOfEachColour(const ColourTable& table);

private:
    // Where a frame's image goes, in surface cells (display coordinates), and how it is coded.
    struct ImagePlace {
        int left = 0, top = 0, width = 0, height = 0;
        int transparent = -1;  // the transparent index, or -1 for none
        int minimumCodeSize = 2;
        bool changesNothing = false;  // one output pixel, whatever the scale
    };

    ImagePlace prepareWholeFrame();
    ImagePlace prepareChangedCells();
    int chooseTransparent(const ImagePlace& place, std::uint8_t largestChanged) const;
    void codeImage(const ImagePlace& place);  // appends the frame to `bytes`
    void writeOut();

    AtomicFile file;
    int scale;
    std::array<std::uint8_t, PaletteSize> lowestIndex{};
    int firstRepeatedColour = -1;  // the lowest index that is not the lowest of its colour
    bool first = true;
    // What a viewer shows after the last frame and after the one before it, as lowest indices;
    // the two swap places with each frame.
    std::array<Dots, 2> shownFrames{};
    Dots* shown = &shownFrames[0];
    Dots* previous = &shownFrames[1];
    Dots lastDots{};                   // the last frame's indices as the surface has them
    std::vector<std::uint8_t> cells;   // the image's indices, top row first, one per cell
    std::vector<std::uint8_t> pixels;  // the same at the output's scale
    std::vector<std::uint8_t> blocks;
    std::vector<std::uint8_t> bytes;  // coded, not yet written
    GifLzwEncoder encoder;
};

}  // namespace pyrelux

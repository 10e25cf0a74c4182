#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Palette.h"
#include "RenderOptions.h"
#include "ScratchFolder.h"
#include "Surface.h"

// Helpers of the renderer's tests (the scratch folder is shared): running the real program, reading
// its PNG and GIF outputs back with libpng and giflib, and the frames an engine run presents.

namespace pyrelux::test {

struct ProgramRun {
    int status = -1;  // the exit status, or 128 + signal
    std::string out;
    std::string err;
};

// The options that pyrelux-render's parser makes of `arguments` (the words after its name).
RenderOptions parsedOptions(const std::vector<std::string>& arguments);

// Runs pyrelux-render with `arguments` in the folder `workingFolder` and waits for it.
ProgramRun runRenderer(const std::vector<std::string>& arguments,
                       const std::filesystem::path& workingFolder);

// The last line of `text`, without its line end.
std::string lastLine(const std::string& text);

using PaletteColour = RgbColour;

// The pixels of a frame in display order, top row first.
using Indices = std::vector<std::uint8_t>;

struct DecodedPng {
    bool read = false;
    std::uint32_t width = 0, height = 0;
    int colourType = -1, bitDepth = -1;
    std::vector<PaletteColour> palette;
    Indices pixels;
};
DecodedPng readPng(const std::string& file);

struct DecodedGif {
    bool read = false;
    int width = 0, height = 0;
    std::vector<PaletteColour> globalPalette;
    bool loopsForever = false;
    struct Frame {
        int left = 0, top = 0, width = 0, height = 0;
        bool localPalette = false;
        int delay = -1;
        int transparent = -1;
        int disposal = -1;
        Indices pixels;
    };
    std::vector<Frame> frames;
};
DecodedGif readGif(const std::string& file);

// Decodes every image of a GIF's LZW data by the letter of the format, as strict decoders do
// (giflib stops at the last pixel): the code widths, a clear anywhere, and the end code right
// after the last pixel at the width a decoder has reached. Returns what is wrong, or "".
std::string strictLzwProblem(const std::string& file);
// The same for one image's sub-blocks as GifLzwEncoder writes them.
std::string strictLzwProblem(int minimumCodeSize, std::size_t pixels,
                             const std::vector<std::uint8_t>& blocks);

// What a viewer shows after each frame of `gif`: every frame drawn over what came before as its
// place, transparency and the previous frame's disposal say, the canvas starting as background
// index 0. Empty if a frame lies outside the canvas.
std::vector<Indices> compositedFrames(const DecodedGif& gif);

struct DecodedWebP {
    bool read = false;
    int width = 0, height = 0;
    int loopCount = -1;
    std::vector<std::vector<std::uint32_t>> frames;  // one 0xAARRGGBB per pixel, top row first
    std::vector<int> durations;                      // of each frame shown, in milliseconds
};
// Decodes an animated WebP with libwebp's animation decoder, which does the compositing.
DecodedWebP readWebP(const std::string& file);

// The frame `frame` at `scale`: each index an N x N block.
Indices scaled(const Indices& frame, int scale);

// The colours of a frame of indices as the fire's colour table gives them, 0xFFRRGGBB.
std::vector<std::uint32_t> colours(const Indices& frame);

// The fire's colour table as the outputs should carry it.
std::vector<PaletteColour> fireColourTable();

Indices displayOrder(const Dots& dots);

// Every frame an engine run with this seed and these commands presents: the reset's, then one
// per command. With `imported`, the surface is replaced by it right after the reset, as an import
// does, and the first frame is the imported one.
std::vector<Indices> engineFrames(std::uint64_t seed, const std::string& commands,
                                  const std::optional<Dots>& imported = std::nullopt);

}  // namespace pyrelux::test

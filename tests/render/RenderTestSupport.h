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

// An image's LZW data decoded by the letter of the format, as strict decoders do (giflib stops at
// the last pixel): the code widths, a clear anywhere, a full dictionary that stays as it is, and
// the end code right after the last pixel at the width a decoder has reached.
struct StrictLzw {
    std::string problem;  // what is wrong, or ""
    Indices pixels;
    std::vector<std::size_t>
        dictionarySizesAtClears;  // the codes known at each clear but the first
};
// Every image of a GIF file, in order.
std::vector<StrictLzw> decodeLzwStrictly(const std::string& file);
// One image's sub-blocks as GifLzwEncoder writes them.
StrictLzw decodeLzwStrictly(int minimumCodeSize, std::size_t pixels,
                            const std::vector<std::uint8_t>& blocks);
// The first problem of any image of the file, or "".
std::string strictLzwProblem(const std::string& file);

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

struct DecodedVideo {
    bool read = false;
    int width = 0, height = 0;
    // Each frame as 0xFFRRGGBB per pixel, top row first, converted back from BT.709 Y'CbCr of
    // limited range with each chroma sample standing for its 2 x 2 block.
    std::vector<std::vector<std::uint32_t>> frames;
};
// Decodes the first video stream of `file` with libavformat and libavcodec.
DecodedVideo readVideo(const std::string& file);

// The peak signal-to-noise ratio of `shown` against `exact` over their red, green and blue, in
// dB; infinite when they are equal.
double psnr(const std::vector<std::uint32_t>& shown, const std::vector<std::uint32_t>& exact);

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

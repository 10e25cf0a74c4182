#pragma once

#include <cstdint>
#include <memory>

#include "OutputFiles.h"
#include "Palette.h"
#include "Surface.h"

// Writes frames of the surface as a looping, lossless animated WebP through libwebp's animation
// encoder, 100 ms a frame: every pixel is the palette colour of its cell's index, each cell
// `scale` pixels wide and high. The encoder keeps the coded frames until finish() writes the file;
// where it folds a frame that changes nothing into the one before, that one lasts longer, so the
// timing stays exact.

namespace pyrelux {

inline constexpr int WebPFrameMilliseconds = 100;

class AnimatedWebPWriter {
public:
    AnimatedWebPWriter(const BmpInfo& bmpInfo, int scale = 1);
    ~AnimatedWebPWriter();
    AnimatedWebPWriter(const AnimatedWebPWriter&) = delete;
    AnimatedWebPWriter& operator=(const AnimatedWebPWriter&) = delete;

    // Codes a frame. Returns false once libwebp has reported an error.
    bool addFrame(const Dots& dots);

    // Assembles the animation and writes it to `file`. Returns false if libwebp failed; throws
    // OutputError if the file did.
    bool finish(const OutputFile& file);

private:
    class Encoder;
    std::unique_ptr<Encoder> encoder;
};

}  // namespace pyrelux

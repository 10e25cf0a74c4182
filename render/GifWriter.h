#pragma once

#include <cstdio>
#include <memory>

#include "Palette.h"
#include "Surface.h"

// Writes frames of the surface as a looping animated GIF: the display header's colour table as
// the global palette, the surface's indices unchanged (no transparency, no local palettes), 10 cs
// a frame. Frames are LZW-coded on worker threads and written in order by giflib on another,
// while the caller's thread goes on with the fire.

namespace pyrelux {

inline constexpr int GifFrameDelay = 10;  // hundredths of a second

class AnimatedGifWriter {
public:
    // Writes the screen descriptor, the palette and the loop extension to `file`.
    AnimatedGifWriter(std::FILE* file, const BmpInfo& bmpInfo);
    ~AnimatedGifWriter();
    AnimatedGifWriter(const AnimatedGifWriter&) = delete;
    AnimatedGifWriter& operator=(const AnimatedGifWriter&) = delete;

    // Queues a frame. Returns false once giflib or the file has reported an error.
    bool addFrame(const Dots& dots);

    // Writes every queued frame and the trailer. Returns false if any write failed.
    bool finish();

private:
    class Pipeline;
    std::unique_ptr<Pipeline> pipeline;
};

}  // namespace pyrelux

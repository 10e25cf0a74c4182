#pragma once

#include <memory>

#include "OutputFiles.h"
#include "Palette.h"
#include "Surface.h"

// Writes frames of the surface as a looping animated GIF, 10 cs a frame, with the display
// header's colour table as the global palette and no local ones. The first frame is whole; every
// later one is the smallest rectangle that holds what changed, drawn over the frame before it
// ("do not dispose"), and inside it the pixels that did not change are written as a transparent
// index that no changed pixel uses, which turns them into runs for the LZW coder. A frame that
// changes nothing is one unchanged pixel. What a viewer composites is the surface, index for
// index, each cell `scale` pixels wide and high. Where the process may use more than one core,
// frames are coded on threads of their own while the caller's thread goes on with the fire.

namespace pyrelux {

inline constexpr int GifFrameDelay = 10;  // hundredths of a second

class AnimatedGifWriter {
public:
    enum class Threads { Available, CallerOnly };

    // Writes the screen descriptor, the palette and the loop extension to `file`, which must
    // outlive the writer. Every function here throws OutputError when the file fails.
    AnimatedGifWriter(const OutputFile& file, const BmpInfo& bmpInfo, int scale = 1,
                      Threads threads = Threads::Available);
    ~AnimatedGifWriter();
    AnimatedGifWriter(const AnimatedGifWriter&) = delete;
    AnimatedGifWriter& operator=(const AnimatedGifWriter&) = delete;

    // Takes a frame.
    void addFrame(const Dots& dots);

    // Writes every frame taken and the trailer.
    void finish();

private:
    class Pipeline;
    static unsigned coderThreads(Threads threads);
    std::unique_ptr<Pipeline> pipeline;
};

}  // namespace pyrelux

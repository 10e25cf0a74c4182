#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Palette.h"
#include "RenderOptions.h"
#include "Surface.h"

// Where the presented frames of a render go: the last one into a PNG, all of them into an
// animated GIF or WebP, or each into its own PNG in a folder. Each format is one writer that takes
// the frames. Nothing is visible under the output's name until finish() has succeeded; a writer
// destroyed before that removes what it wrote.

namespace pyrelux {

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Takes one presented frame. Throws OutputError.
    virtual void addFrame(const Dots& dots) = 0;
    // Completes the output and moves it into place. Throws OutputError.
    virtual void finish() = 0;
};

// Creates the writer of `kind` and its temporary file or folder, for frames `scale` times the
// surface's size. Throws OutputError.
std::unique_ptr<FrameSink> openFrameSink(OutputKind kind, const std::string& output,
                                         const BmpInfo& bmpInfo, std::uint64_t frameCount,
                                         int scale = 1);

}  // namespace pyrelux

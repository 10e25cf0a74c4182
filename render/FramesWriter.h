#pragma once

#include <cstdint>
#include <string>

#include "FrameSink.h"
#include "OutputFiles.h"

// Writes every presented frame as its own palette PNG, frame-00000.png and on, into a folder that
// receives them all at once when the render is done (see StagedDirectory). A folder that exists
// keeps its other files but loses the frames of an earlier render that this one did not write
// again.

namespace pyrelux {

class FramesWriter final : public FrameSink {
public:
    // `frameCount` frames will come, each `scale` times the surface's size.
    FramesWriter(const std::string& output, const BmpInfo& bmpInfo, std::uint64_t frameCount,
                 int scale = 1);

    void addFrame(const Dots& dots) override;
    void finish() override;

private:
    StagedDirectory folder;
    BmpInfo header;
    int scale;
    std::uint64_t lastIndex;
    std::uint64_t nextIndex = 0;
};

}  // namespace pyrelux

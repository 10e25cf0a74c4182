#pragma once

#include <cstdint>
#include <functional>

#include "RenderOptions.h"

// One render: the reset, the optional picture import, the steps with the schedule's commands,
// and every presented frame handed to the output. The reset's frame is frame 0 (or the imported
// picture, which replaces it), then each step presents one more.

namespace pyrelux {

struct RenderObserver {
    // Called after each step with the steps done and the steps asked for.
    std::function<void(std::uint64_t done, std::uint64_t total)> stepDone;
    // Asked before each step; true abandons the render and its output.
    std::function<bool()> stopRequested;
};

// Renders with the given seed (the options' seed is the caller's to choose). The picture, if
// any, is imported before the output is created. Throws the picture readers' failures (a
// PictureFailure), OutputError or RenderInterrupted.
void render(const RenderOptions& options, std::uint64_t seed, const RenderObserver& observer = {});

}  // namespace pyrelux

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "FireEngine.h"
#include "SaverOptions.h"

// The saver's fire: the renderer's run (a reset with the seed, the picture imported over the
// reset's frame, a step at a time with the schedule's commands) timed by the delay instead of
// written out, so that it shows the frames that pyrelux-render writes for the same options.

namespace pyrelux {

class SaverFire {
public:
    using Clock = std::chrono::steady_clock;

    // Resets the fire and imports the options' picture; the first step is due a delay after
    // `start`. Throws the picture readers' failure.
    SaverFire(const SaverOptions& options, std::uint64_t seed, Clock::time_point start);

    const Dots& dots() const { return engine.dots(); }
    const BmpInfo& bmpInfo() const { return engine.bmpInfo(); }
    // The number of the frame that dots() holds: 0 for the reset's (or the picture), then one more
    // a step.
    std::uint64_t frame() const { return stepsDone; }

    // How long until the next step is due; none when the steps are done.
    std::optional<Clock::duration> timeUntilNextStep(Clock::time_point now) const;
    // Burns one step when one is due.
    void stepIfDue(Clock::time_point now);

private:
    FireEngine<> engine;
    CommandSchedule schedule;
    std::optional<std::uint64_t> stepLimit;
    Clock::duration delay;
    Clock::time_point nextStep;
    std::uint64_t stepsDone = 0;
};

}  // namespace pyrelux

#include "SaverFire.h"

#include <algorithm>

#include "PictureImport.h"

namespace pyrelux {

SaverFire::SaverFire(const SaverOptions& options, std::uint64_t seed, Clock::time_point start)
    : schedule(options.schedule),
      stepLimit(options.steps),
      delay(std::chrono::microseconds(options.delay)),
      nextStep(start + delay) {
    engine.fixSeed(seed);
    engine.InitFire();
    if (options.picture) {
        importPicture(*options.picture, engine.editDots());
    }
}

std::optional<SaverFire::Clock::duration> SaverFire::timeUntilNextStep(
    Clock::time_point now) const {
    if (stepLimit && stepsDone >= *stepLimit) {
        return std::nullopt;
    }
    return std::max(Clock::duration::zero(), nextStep - now);
}

void SaverFire::stepIfDue(Clock::time_point now) {
    if ((stepLimit && stepsDone >= *stepLimit) || now < nextStep) {
        return;
    }
    engine.BurnStep(schedule.commandAt(stepsDone));
    ++stepsDone;
    // A step a little late keeps the pace; after a longer pause (a stopped process, a suspended
    // machine) the pace starts again from now instead of catching up with a burst of steps.
    nextStep += delay;
    if (nextStep <= now) {
        nextStep = now + delay;
    }
}

}  // namespace pyrelux

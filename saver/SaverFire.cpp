#include "SaverFire.h"

#include <algorithm>

#include "PictureImport.h"

namespace pyrelux {

SaverFire::SaverFire(const SaverOptions& options, std::uint64_t seed)
    : schedule(options.schedule),
      stepLimit(options.steps),
      delay(std::chrono::microseconds(options.delay)),
      nextStep(Clock::now() + delay) {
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
    // After a pause (a stopped process, a suspended machine) the fire goes on at its pace
    // instead of catching up.
    nextStep = std::max(nextStep + delay, now);
}

}  // namespace pyrelux

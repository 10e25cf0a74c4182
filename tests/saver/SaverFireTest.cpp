/*
 * Checks that SaverFire burns the same frames as a bare FireEngine, and when it does so. Time is
 * passed in by the caller, so the tests move a made-up clock forward from a start instant and
 * never wait. The first test compares dots step by step, the second the frame count and the
 * remaining wait, and the third the end of a limited run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "FireEngine.h"
#include "SaverFire.h"

namespace pyrelux {
namespace {

using namespace std::chrono_literals;
using Clock = SaverFire::Clock;

// The delay is in microseconds, so 100'000 means a step each 100 ms; an empty `steps` sets no
// limit.
SaverOptions optionsWith(std::uint64_t delay, std::optional<std::uint64_t> steps,
                         const char* command) {
    SaverOptions options;
    options.delay = delay;
    options.steps = steps;
    options.schedule = CommandSchedule::parse(command);
    return options;
}

TEST(SaverFire, BurnsTheRenderersFrames) {
    const Clock::time_point start{};
    SaverFire fire(optionsWith(100'000, std::nullopt, "more:3,water"), 77, start);
    FireEngine<> engine;
    engine.fixSeed(77);
    engine.InitFire();
    EXPECT_EQ(fire.dots(), engine.dots());
    // The schedule "more:3,water" means ' ' for steps 0 to 2 and 'W' from step 3 on, which the
    // engine is given by hand. Its seed must equal the one passed to the fire, or the dots differ.
    for (int step = 0; step < 6; ++step) {
        fire.stepIfDue(start + (step + 1) * 100ms);
        engine.BurnStep(step < 3 ? ' ' : 'W');
        EXPECT_EQ(fire.frame(), static_cast<std::uint64_t>(step + 1));
        EXPECT_EQ(fire.dots(), engine.dots()) << "step " << step;
    }
}

TEST(SaverFire, StepsAtItsPace) {
    const Clock::time_point start{};
    SaverFire fire(optionsWith(100'000, std::nullopt, "none"), 1, start);
    struct Moment {
        Clock::duration at;
        std::uint64_t frame;
        Clock::duration untilNext;
    };
    // The moments run in order on one fire, so a row depends on those before it. At 230 the step
    // due at 200 is taken and the next stays due at 300, hence 70 ms; at 1000 the missed steps are
    // dropped and the next is due at 1100.
    const std::vector<Moment> moments{
        {0ms, 0, 100ms},
        {99ms, 0, 1ms},
        {100ms, 1, 100ms},
        {100ms, 1, 100ms},  // a second look in the same instant steps no more
        {230ms, 2, 70ms},   // a step a little late keeps the pace: the next one is due at 300
        {300ms, 3, 100ms},
        {1000ms, 4, 100ms},  // after a long pause one step, and the pace starts
                             // again
        {1050ms, 4, 50ms},
        {1100ms, 5, 100ms},
    };
    for (const Moment& moment : moments) {
        const Clock::time_point now = start + moment.at;
        fire.stepIfDue(now);
        EXPECT_EQ(fire.frame(), moment.frame) << moment.at.count();
        EXPECT_EQ(fire.timeUntilNextStep(now), moment.untilNext) << moment.at.count();
    }
}

TEST(SaverFire, StopsAfterItsStepsAndKeepsTheLastFrame) {
    const Clock::time_point start{};
    SaverFire fire(optionsWith(0, 2, "more"), 5, start);
    // With no delay, five calls give more chances to step than the limit of 2 allows.
    for (int i = 0; i < 5; ++i) {
        fire.stepIfDue(start + i * 1ms);
    }
    EXPECT_EQ(fire.frame(), 2u);
    // An empty result means that no further step will come, as opposed to a wait of zero.
    EXPECT_FALSE(fire.timeUntilNextStep(start + 10ms));
    const Dots last = fire.dots();
    fire.stepIfDue(start + 1h);
    EXPECT_EQ(fire.dots(), last);
}

}  // namespace
}  // namespace pyrelux

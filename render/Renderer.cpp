/*
 * Runs the engine through one render: a frame callback first keeps the reset's frame in a local,
 * then is replaced by one that feeds the sink.
 */
#include "Renderer.h"

#include "FireEngine.h"
#include "FrameSink.h"
#include "PictureImport.h"
#include "RenderErrors.h"

namespace pyrelux {

void render(const RenderOptions& options, std::uint64_t seed, const RenderObserver& observer) {
    FireEngine<> engine;
    engine.fixSeed(seed);
    Dots firstFrame{};
    // Set before InitFire() so that the reset's frame is caught; no sink exists yet to take it.
    engine.setShowFrame([&] { firstFrame = engine.dots(); });
    engine.InitFire();
    if (options.picture) {
        // The imported frame takes the place of the reset's as frame 0.
        importPicture(*options.picture, engine.editDots());
        firstFrame = engine.dots();
    }

    // One frame more than the steps, for frame 0: 100 steps announce 101 frames.
    const std::unique_ptr<FrameSink> sink = openFrameSink(
        options.outputKind, options.output, engine.bmpInfo(), options.steps + 1, options.scale);
    sink->addFrame(firstFrame);
    engine.setShowFrame([&] { sink->addFrame(engine.dots()); });
    for (std::uint64_t step = 0; step < options.steps; ++step) {
        if (observer.stopRequested && observer.stopRequested()) {
            throw RenderInterrupted();
        }
        engine.BurnStep(options.schedule.commandAt(step));
        if (observer.stepDone) {
            observer.stepDone(step + 1, options.steps);
        }
    }
    // Reached only after the last step; an exception destroys the sink without finish().
    sink->finish();
}

}  // namespace pyrelux

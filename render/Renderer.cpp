#include "Renderer.h"

#include "FireEngine.h"
#include "FrameSinks.h"
#include "PictureImport.h"
#include "RenderErrors.h"

namespace pyrelux {

void Render(const RenderOptions& options, std::uint64_t seed, const RenderObserver& observer) {
    FireEngine<> engine;
    engine.FixSeed(seed);
    Dots firstFrame{};
    engine.SetShowFrame([&] { firstFrame = engine.dots(); });
    engine.InitFire();
    if (options.picture) {
        // The imported frame takes the place of the reset's as frame 0.
        ImportPicture(*options.picture, engine.EditDots());
        firstFrame = engine.dots();
    }

    const std::unique_ptr<FrameSink> sink =
        OpenFrameSink(options.outputKind, options.output, engine.bmpInfo(), options.steps + 1);
    sink->AddFrame(firstFrame);
    engine.SetShowFrame([&] { sink->AddFrame(engine.dots()); });
    for (std::uint64_t step = 0; step < options.steps; ++step) {
        if (observer.stopRequested && observer.stopRequested()) {
            throw RenderInterrupted();
        }
        engine.BurnStep(options.schedule.CommandAt(step));
        if (observer.stepDone) {
            observer.stepDone(step + 1, options.steps);
        }
    }
    sink->Finish();
}

}  // namespace pyrelux

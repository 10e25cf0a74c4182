#include <benchmark/benchmark.h>

#include <vector>

#include "FireEngine.h"

namespace pyrelux {
namespace {

constexpr int WarmUpSteps = 300;  // of "more fuel": a hot fire
constexpr int RecordedSteps = 64;

// Passes draws through to pcg32 and keeps the bounds asked for.
struct RecordingSource {
    Pcg32Source source;
    std::vector<std::uint32_t>* bounds = nullptr;

    void reseed(std::uint64_t seed) { source.reseed(seed); }
    std::uint32_t below(std::uint32_t n) {
        if (bounds != nullptr) {
            bounds->push_back(n);
        }
        return source.below(n);
    }
};

// A hot fire and the draws of the next steps of "more fuel", recorded once.
struct HotFire {
    FireEngine<> engine;
    std::vector<std::vector<std::uint32_t>> stepBounds;

    HotFire() {
        engine.fixSeed(42);
        engine.InitFire();
        FireEngine<RecordingSource> recorder;
        recorder.fixSeed(42);
        recorder.InitFire();
        for (int step = 0; step < WarmUpSteps; ++step) {
            engine.BurnStep(CommandFuel);
            recorder.BurnStep(CommandFuel);
        }
        stepBounds.resize(RecordedSteps);
        for (auto& bounds : stepBounds) {
            recorder.randomSource().bounds = &bounds;
            recorder.BurnStep(CommandFuel);
        }
    }
};

const HotFire& sharedHotFire() {
    static const HotFire fire;
    return fire;
}

void BM_BurnStepHot(benchmark::State& state) {
    const HotFire& hot = sharedHotFire();
    FireEngine<> engine = hot.engine;
    int presented = 0;
    engine.setShowFrame([&] { ++presented; });
    int step = 0;
    for (auto _ : state) {
        if (step == RecordedSteps) {
            state.PauseTiming();
            engine = hot.engine;
            engine.setShowFrame([&] { ++presented; });
            step = 0;
            state.ResumeTiming();
        }
        engine.BurnStep(CommandFuel);
        ++step;
    }
    benchmark::DoNotOptimize(engine.dots().data());
    state.counters["draws"] = static_cast<double>(hot.stepBounds[0].size());
}
BENCHMARK(BM_BurnStepHot);

// Exactly the draws of BM_BurnStepHot, in the same order, with the same bounds, and nothing else.
void BM_DrawsOnlyHot(benchmark::State& state) {
    const HotFire& hot = sharedHotFire();
    // The move's draws are pairs below 10 and below 3; the rest are replayed as recorded.
    struct StepDraws {
        std::size_t movePairs = 0;
        std::vector<std::uint32_t> rest;
    };
    std::vector<StepDraws> steps;
    for (const auto& bounds : hot.stepBounds) {
        StepDraws draws;
        std::size_t i = 0;
        while (i + 1 < bounds.size() && bounds[i] == 10 && bounds[i + 1] == 3) {
            ++draws.movePairs;
            i += 2;
        }
        draws.rest.assign(bounds.begin() + static_cast<long>(i), bounds.end());
        steps.push_back(std::move(draws));
    }
    Pcg32Source source = FireEngine<>(hot.engine).randomSource();
    std::size_t step = 0;
    std::uint32_t sink = 0;
    for (auto _ : state) {
        if (step == steps.size()) {
            state.PauseTiming();
            source = FireEngine<>(hot.engine).randomSource();
            step = 0;
            state.ResumeTiming();
        }
        const StepDraws& draws = steps[step++];
        for (std::size_t pair = 0; pair < draws.movePairs; ++pair) {
            sink += source.below(10);
            sink += source.below(3);
        }
        for (std::uint32_t bound : draws.rest) {
            sink += source.below(bound);
        }
        benchmark::DoNotOptimize(sink);
    }
}
BENCHMARK(BM_DrawsOnlyHot);

}  // namespace
}  // namespace pyrelux

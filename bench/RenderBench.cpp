#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FireEngine.h"
#include "GifLzwEncoder.h"
#include "RenderOptions.h"
#include "Renderer.h"

// The renderer's cost: 1000 steps of "more fuel" alone, and the same 1000 steps with every frame
// written to an animated GIF, which should take less than twice as long; and the LZW coding of
// one hot frame on its own.

namespace pyrelux {
namespace {

constexpr std::uint64_t Seed = 42;
constexpr std::uint64_t RenderSteps = 1000;

void BM_Render1000Steps(benchmark::State& state) {
    for (auto _ : state) {
        FireEngine<> engine;
        engine.fixSeed(Seed);
        engine.setShowFrame([&] { benchmark::DoNotOptimize(engine.dots().data()); });
        engine.InitFire();
        for (std::uint64_t step = 0; step < RenderSteps; ++step) {
            engine.BurnStep(CommandFuel);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Render1000Steps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Render1000StepsGif(benchmark::State& state) {
    const std::filesystem::path output = std::filesystem::temp_directory_path() /
                                         ("pyrelux-bench-" + std::to_string(::getpid()) + ".gif");
    const RenderOptions options =
        parseRenderArguments({"--steps", "1000", "--command", "more", "--output", output.native()});
    for (auto _ : state) {
        render(options, Seed);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(output));
    std::filesystem::remove(output);
}
BENCHMARK(BM_Render1000StepsGif)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GifLzwHotFrame(benchmark::State& state) {
    FireEngine<> engine;
    engine.fixSeed(Seed);
    engine.InitFire();
    for (int step = 0; step < 300; ++step) {
        engine.BurnStep(CommandFuel);
    }
    GifLzwEncoder encoder;
    std::vector<std::uint8_t> blocks;
    for (auto _ : state) {
        encoder.encode(engine.dots().data() + dotIndex(0, 0), -std::ptrdiff_t{SurfaceWidth},
                       SurfaceWidth, SurfaceHeight, GifLzwEncoder::LargestMinimumCodeSize, blocks);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.counters["bytes"] = static_cast<double>(blocks.size());
}
BENCHMARK(BM_GifLzwHotFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pyrelux

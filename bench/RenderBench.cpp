#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FireEngine.h"
#include "GifWriter.h"
#include "RenderOptions.h"
#include "Renderer.h"

// The renderer's cost: 1000 steps of "more fuel" alone, and the same 1000 steps with every frame
// written to an animated GIF (run both under `taskset -c 0` for one core); and the GIF writer
// alone, per hot frame.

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

// The GIF writer alone on hot frames recorded beforehand: the cost of one frame, rectangle,
// transparency and LZW together.
void BM_GifWriterHotFrame(benchmark::State& state) {
    constexpr int Frames = 6;  // few enough to stay in cache, as the engine's one frame does
    std::vector<Dots> frames;
    FireEngine<> engine;
    engine.fixSeed(Seed);
    engine.setShowFrame([&] { frames.push_back(engine.dots()); });
    engine.InitFire();
    for (int step = 0; step < 300 + Frames; ++step) {
        engine.BurnStep(CommandFuel);
    }
    frames.erase(frames.begin(), frames.end() - Frames);
    const std::filesystem::path output = std::filesystem::temp_directory_path() /
                                         ("pyrelux-bench-" + std::to_string(::getpid()) + ".gif");
    GifWriter writer(output.native(), engine.bmpInfo());
    writer.addFrame(frames.front());
    std::size_t next = 1;
    for (auto _ : state) {
        writer.addFrame(frames[next]);
        next = next + 1 < frames.size() ? next + 1 : 0;
    }
    writer.finish();
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(output)) /
                              static_cast<double>(state.iterations() + 1);
    std::filesystem::remove(output);
}
BENCHMARK(BM_GifWriterHotFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pyrelux

#include <benchmark/benchmark.h>

#include <random>

#include "FrameImage.h"
#include "Palette.h"

// What one presentation costs beside the copy to the screen: the 64000 indices of a frame looked
// up in the colour table into the 320 x 200 image.

namespace {

void BM_ShowFrameConvert(benchmark::State& state) {
    pyrelux::Dots dots{};
    std::mt19937 generator(7);
    for (auto& dot : dots) {
        dot = static_cast<std::uint8_t>(generator());
    }
    pyrelux::BmpInfo bmpInfo;
    pyrelux::MakePalette(bmpInfo);
    QImage image = pyrelux::makeFrameImage();
    for (auto _ : state) {
        pyrelux::convertFrame(dots, bmpInfo, image);
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShowFrameConvert);

}  // namespace

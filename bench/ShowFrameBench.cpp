#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "FrameImage.h"
#include "Palette.h"

// What one presentation costs beside the copy to the screen: the 64000 indices of a frame looked
// up in the colour table into the 320 x 200 image, against a plain copy of the image's 256 KB.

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

void BM_Copy256K(benchmark::State& state) {
    constexpr std::size_t size = std::size_t{pyrelux::SurfaceWidth} * pyrelux::SurfaceHeight * 4;
    std::vector<unsigned char> source(size, 1);
    std::vector<unsigned char> target(size);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Copy256K);

}  // namespace

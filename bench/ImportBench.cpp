#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Picture.h"
#include "PictureFixtures.h"
#include "ScratchFolder.h"

// Importing a bitmap costs the same whatever its declared size, since only the rows of the
// top-left 320 x 200 are read. The huge file is sparse: its pixels are a hole that costs no disk.

namespace pyrelux {
namespace {

// An uncompressed, bottom-up 24-bit bitmap of the fixtures' pattern in a scratch folder. A
// bitmap of a hole has only its headers written and the file then extended to its full size.
class TemporaryBitmap {
public:
    enum class Pixels { Written, Hole };

    TemporaryBitmap(std::int32_t width, std::int32_t height, Pixels pixels) {
        fixtures::BitmapFile file{.width = width, .height = height};
        if (pixels == Pixels::Hole) {
            file.pixels = fixtures::Bytes{};
        }
        filePath = folder.write("picture.bmp", fixtures::buildBitmap(file));
        if (pixels == Pixels::Hole) {
            const std::uintmax_t stride = (static_cast<std::uintmax_t>(width) * 24 + 31) / 32 * 4;
            std::filesystem::resize_file(filePath,
                                         14 + 40 + stride * static_cast<std::uintmax_t>(height));
        }
    }

    const std::string& path() const { return filePath; }

private:
    test::ScratchFolder folder;
    std::string filePath;
};

void importRepeatedly(benchmark::State& state, const TemporaryBitmap& file) {
    std::array<std::uint8_t, ImportSize> rows{};
    for (auto _ : state) {
        const Picture picture = loadPictureFromFile(file.path());
        copyRedSamples(picture, rows);
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
    }
}

void BM_ImportSmall(benchmark::State& state) {
    const TemporaryBitmap file(320, 200, TemporaryBitmap::Pixels::Written);
    importRepeatedly(state, file);
}
BENCHMARK(BM_ImportSmall);

void BM_ImportHuge(benchmark::State& state) {
    const TemporaryBitmap file(8192, 8192, TemporaryBitmap::Pixels::Hole);
    importRepeatedly(state, file);
}
BENCHMARK(BM_ImportHuge);

}  // namespace
}  // namespace pyrelux

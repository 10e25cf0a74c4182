#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Picture.h"

// Importing a bitmap costs the same whatever its declared size, since only the rows of the
// top-left 320 x 200 are read. The huge file is sparse: its pixels are a hole that costs no disk.

namespace pyrelux {
namespace {

void putU16(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    putU16(bytes, value & 0xFFFF);
    putU16(bytes, value >> 16);
}

// An uncompressed, bottom-up 24-bit bitmap in a temporary file, removed afterwards.
class TemporaryBitmap {
public:
    enum class Pixels { Written, Hole };

    TemporaryBitmap(std::uint32_t width, std::uint32_t height, Pixels pixels) {
        constexpr std::uint32_t headersSize = 14 + 40;
        const std::uint64_t stride = (std::uint64_t{width} * 24 + 31) / 32 * 4;
        const std::uint64_t fileSize = headersSize + stride * height;
        std::vector<std::uint8_t> bytes{'B', 'M'};
        putU32(bytes, static_cast<std::uint32_t>(fileSize));
        putU32(bytes, 0);
        putU32(bytes, headersSize);
        putU32(bytes, 40);
        putU32(bytes, width);
        putU32(bytes, height);
        putU16(bytes, 1);
        putU16(bytes, 24);
        for (int field = 0; field < 6; ++field) {
            putU32(bytes, 0);
        }
        if (pixels == Pixels::Written) {
            for (std::uint64_t i = 0; i < stride * height; ++i) {
                bytes.push_back(static_cast<std::uint8_t>(i * 7));
            }
        }

        filePath = (std::filesystem::temp_directory_path() / "pyrelux-bench-XXXXXX.bmp").string();
        const int descriptor = ::mkstemps(filePath.data(), 4);
        if (descriptor < 0) {
            throw std::runtime_error("cannot make a temporary file");
        }
        const bool written =
            ::write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
            ::ftruncate(descriptor, static_cast<off_t>(fileSize)) == 0;
        ::close(descriptor);
        if (!written) {
            throw std::runtime_error("cannot write " + filePath);
        }
    }
    ~TemporaryBitmap() { ::unlink(filePath.c_str()); }
    TemporaryBitmap(const TemporaryBitmap&) = delete;
    TemporaryBitmap& operator=(const TemporaryBitmap&) = delete;

    const std::string& path() const { return filePath; }

private:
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

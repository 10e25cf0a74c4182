#include "FrameImage.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "PictureFailures.h"

namespace pyrelux {

namespace {

constexpr char DeviceContextMessage[] = "ﾃﾞﾊﾞｲｽ ｺﾝﾃｷｽﾄの作成に失敗しました";

// The plain loop, for processors without the path below.
void convertRows(const std::uint8_t* __restrict dots, uchar* __restrict bits, std::size_t stride,
                 const QRgb* __restrict colours) {
    for (int y = 0; y < SurfaceHeight; ++y) {
        const std::uint8_t* const source = dots + dotIndex(0, y);
        auto* const target = reinterpret_cast<QRgb*>(bits + static_cast<std::size_t>(y) * stride);
#pragma GCC unroll 8
        for (std::size_t x = 0; x < SurfaceWidth; ++x) {
            target[x] = colours[source[x]];
        }
    }
}

#if defined(__x86_64__)

#define PYRELUX_FAST_ROWS __attribute__((target("sse4.1,bmi")))

// The plain loop, as compiled, loads each index byte by itself: two loads a pixel, where a Zen 1
// core does two memory operations a cycle in all. Here one load brings eight indices, bextr
// takes each out in one instruction, and pinsrd loads a colour straight into its lane of the
// vector that one 16-byte store writes: four colours from bytes first / 8 to first / 8 + 3.
PYRELUX_FAST_ROWS inline int colour(const QRgb* colours, std::uint64_t indices, unsigned first) {
    return static_cast<int>(colours[_bextr_u64(indices, first, 8)]);
}

PYRELUX_FAST_ROWS inline __m128i fourColours(const QRgb* colours, std::uint64_t indices,
                                             unsigned first) {
    __m128i four = _mm_cvtsi32_si128(colour(colours, indices, first));
    four = _mm_insert_epi32(four, colour(colours, indices, first + 8), 1);
    four = _mm_insert_epi32(four, colour(colours, indices, first + 16), 2);
    return _mm_insert_epi32(four, colour(colours, indices, first + 24), 3);
}

PYRELUX_FAST_ROWS void convertRowsFast(const std::uint8_t* __restrict dots, uchar* __restrict bits,
                                       std::size_t stride, const QRgb* __restrict colours) {
    for (int y = 0; y < SurfaceHeight; ++y) {
        const std::uint8_t* const source = dots + dotIndex(0, y);
        auto* const target = reinterpret_cast<QRgb*>(bits + static_cast<std::size_t>(y) * stride);
        // Forty pixels an iteration (320 = 8 x 40) for fewer loop instructions.
#pragma GCC unroll 5
        for (std::size_t x = 0; x < SurfaceWidth; x += 8) {
            std::uint64_t indices;
            std::memcpy(&indices, source + x, sizeof indices);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x),
                             fourColours(colours, indices, 0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x + 4),
                             fourColours(colours, indices, 32));
        }
    }
}

#endif

}  // namespace

QImage makeFrameImage() {
    QImage image(SurfaceWidth, SurfaceHeight, QImage::Format_RGB32);
    if (image.isNull()) {
        throw EOutOfResources(DeviceContextMessage);
    }
    return image;
}

void convertFrame(const Dots& dots, const BmpInfo& bmpInfo, QImage& image) {
    std::array<QRgb, PaletteSize> colours;
    if constexpr (std::endian::native == std::endian::little) {
        // Blue, green, red and a reserved byte: with that byte set to 255, each quad is its
        // colourTableArgb, and the 256 of them are had without 256 calls.
        std::memcpy(colours.data(), bmpInfo.data() + InfoHeaderSize, sizeof colours);
        for (QRgb& colour : colours) {
            colour |= 0xff000000u;
        }
    } else {
        for (std::size_t i = 0; i < PaletteSize; ++i) {
            colours[i] = colourTableArgb(bmpInfo, i);
        }
    }
    const auto stride = static_cast<std::size_t>(image.bytesPerLine());
#if defined(__x86_64__)
    static const bool fast = __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("bmi");
    if (fast) {
        convertRowsFast(dots.data(), image.bits(), stride, colours.data());
        return;
    }
#endif
    convertRows(dots.data(), image.bits(), stride, colours.data());
}

QRect frameSourceRect(const BmpInfo& bmpInfo) {
    return {0, 0, headerWidth(bmpInfo), headerHeight(bmpInfo)};
}

}  // namespace pyrelux

#include "PngWriter.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <vector>

#include "OutputScale.h"

namespace pyrelux {

namespace {

using PngPalette = std::array<png_color, PaletteSize>;

PngPalette paletteOf(const BmpInfo& bmpInfo) {
    const ColourTable table = colourTable(bmpInfo);
    PngPalette palette{};
    for (std::size_t i = 0; i < PaletteSize; ++i) {
        palette[i] = png_color{table[i].red, table[i].green, table[i].blue};
    }
    return palette;
}

// Everything between setjmp and a libpng error is trivially destructible, so libpng's longjmp
// skips no destructor.
bool writeWithLibpng(png_structp png, png_infop info, std::FILE* file, const Dots& dots,
                     const PngPalette& palette, int scale, std::uint8_t* wideRow) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    const auto width = static_cast<png_uint_32>(SurfaceWidth * scale);
    const auto height = static_cast<png_uint_32>(SurfaceHeight * scale);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    for (int y = 0; y < SurfaceHeight; ++y) {
        const std::uint8_t* row = dots.data() + dotIndex(0, y);
        widenRow(row, SurfaceWidth, scale, wideRow);
        for (int repeat = 0; repeat < scale; ++repeat) {
            png_write_row(png, wideRow);
        }
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool writePalettePng(std::FILE* file, const Dots& dots, const BmpInfo& bmpInfo, int scale) {
    const PngPalette palette = paletteOf(bmpInfo);
    std::vector<std::uint8_t> wideRow(static_cast<std::size_t>(SurfaceWidth * scale));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    const bool written =
        info != nullptr && writeWithLibpng(png, info, file, dots, palette, scale, wideRow.data());
    png_destroy_write_struct(&png, &info);
    return written && std::fflush(file) == 0;
}

}  // namespace pyrelux

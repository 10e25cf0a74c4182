#include "PngWriter.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <new>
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

// libpng's output: its bytes are gathered here and written at the end, so that no C++ exception
// has to cross libpng.
using PngBytes = std::vector<std::uint8_t>;

void appendBytes(png_structp png, png_bytep data, png_size_t size) {
    auto& output = *static_cast<PngBytes*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        output.insert(output.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        appended = false;
    }
    if (!appended) {
        png_error(png, "out of memory");  // outside the handler, as it does not return
    }
}

void flushNothing(png_structp) {}

// libpng reports an error by calling this, which must not return; its message stays unprinted.
[[noreturn]] void stopOnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// Everything between setjmp and a libpng error is trivially destructible, so libpng's longjmp
// skips no destructor.
bool writeWithLibpng(png_structp png, png_infop info, PngBytes& output, const Dots& dots,
                     const PngPalette& palette, int scale, std::uint8_t* wideRow) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, &output, appendBytes, flushNothing);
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

void writePalettePng(const OutputFile& file, const Dots& dots, const BmpInfo& bmpInfo, int scale) {
    const PngPalette palette = paletteOf(bmpInfo);
    std::vector<std::uint8_t> wideRow(static_cast<std::size_t>(SurfaceWidth * scale));
    PngBytes output;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stopOnError, ignoreWarning);
    if (png == nullptr) {
        throw std::bad_alloc();
    }
    png_infop info = png_create_info_struct(png);
    const bool encoded =
        info != nullptr && writeWithLibpng(png, info, output, dots, palette, scale, wideRow.data());
    png_destroy_write_struct(&png, &info);
    // With a valid header and rows, libpng fails only for want of memory.
    if (!encoded) {
        throw std::bad_alloc();
    }
    file.write(output);
}

PngWriter::PngWriter(const std::string& output, const BmpInfo& bmpInfo, int outputScale)
    : file(output), header(bmpInfo), scale(outputScale) {}

void PngWriter::finish() {
    writePalettePng(file.file(), lastFrame, header, scale);
    file.commit();
}

}  // namespace pyrelux

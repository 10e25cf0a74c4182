/*
 * Computes 256 colours, stores them in a byte block laid out as a bitmap header with its colour
 * table, and reads the size and colours back from that block. Components stay in 6 bits until the
 * header is written, where each is multiplied by 4. The block has to be filled by
 * writeDisplayHeader before a reader gets it, because the readers index it without checking its
 * size.
 */
#include "Palette.h"

#include <cmath>
#include <numbers>

#include "Surface.h"

namespace pyrelux {

namespace {

constexpr int RampEnd = 110;  // ramp entries are 1..109, the extension 110..255
constexpr std::uint8_t ComponentMax = 63;
constexpr std::uint8_t GreenMax = 53;

std::uint8_t truncated(double value) {
    return static_cast<std::uint8_t>(std::trunc(value));
}

// Writes the lowest byte first whatever the host's byte order: 256 in four bytes becomes 0, 1, 0,
// 0. The width may be at most 4, as a shift by 32 bits is undefined.
void putLittleEndian(BmpInfo& block, std::size_t offset, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        block[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::int32_t getLittleEndian32(const BmpInfo& block, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The byte is widened before the shift; promoted to a signed int, a high byte moved up by
        // 24 bits would reach the sign bit.
        value |= std::uint32_t{block[offset + i]} << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

void HueColor(PaletteEntry& entry, double h, double A, double L) {
    // The three sines lie a third of a turn apart. With A and L in 0..1, each factor is in 0..2
    // and its product with k stays from 0 to below 64.
    constexpr double third = 2.0 * std::numbers::pi / 3.0;
    const double r = std::sin(h - third) * A + 1.0;
    const double g = std::sin(h) * A + 1.0;
    const double b = std::sin(h + third) * A + 1.0;
    // 63.999, not 64: the largest product truncates to 63 and stays a 6-bit component.
    const double k = L * 63.999 * 0.5;
    entry.red = truncated(r * k);
    entry.green = truncated(g * k);
    entry.blue = truncated(b * k);
}

FirePalette buildFirePalette() {
    FirePalette palette{};
    // Starting at 1 leaves entry 0 at its zero components, which is black. A and L both grow with
    // t, so the colours gain saturation and brightness together.
    for (int a = 1; a < RampEnd; ++a) {
        const double t = a / 110.0;
        HueColor(palette[static_cast<std::size_t>(a)], 4.6 - 1.5 * a / 110.0, t, t);
    }
    // Each entry builds on the one before it, so no component falls. From 58, 32, 4 at entry 109,
    // red reaches 63 at entry 112, green its limit of 53 at 150 and blue 63 at 226; the entries
    // after that are all alike.
    for (std::size_t e = RampEnd; e < PaletteSize; ++e) {
        PaletteEntry entry = palette[e - 1];
        for (int rise = 0; rise < 2 && entry.red < ComponentMax; ++rise) {
            ++entry.red;
        }
        if (e % 2 == 0) {
            if (entry.green < GreenMax) {
                ++entry.green;
            }
            if (entry.blue < ComponentMax) {
                ++entry.blue;
            }
        }
        palette[e] = entry;
    }
    return palette;
}

void writeDisplayHeader(BmpInfo& bmpInfo, const FirePalette& palette) {
    // Every byte of the resized block is written below, so one that was used before needs no
    // clearing.
    bmpInfo.resize(BmpInfoSize);
    putLittleEndian(bmpInfo, 0, std::uint32_t{InfoHeaderSize}, 4);  // biSize
    putLittleEndian(bmpInfo, 4, std::uint32_t{SurfaceWidth}, 4);
    putLittleEndian(bmpInfo, 8, std::uint32_t{SurfaceHeight}, 4);  // positive: bottom-up rows
    putLittleEndian(bmpInfo, 12, 1, 2);                            // biPlanes
    putLittleEndian(bmpInfo, 14, 8, 2);                            // biBitCount
    putLittleEndian(bmpInfo, 16, 0, 4);                            // biCompression: BI_RGB
    putLittleEndian(bmpInfo, 20, std::uint32_t{SurfaceSize}, 4);   // biSizeImage
    putLittleEndian(bmpInfo, 24, 0, 4);                            // biXPelsPerMeter
    putLittleEndian(bmpInfo, 28, 0, 4);                            // biYPelsPerMeter
    putLittleEndian(bmpInfo, 32, std::uint32_t{PaletteSize}, 4);   // biClrUsed
    putLittleEndian(bmpInfo, 36, std::uint32_t{PaletteSize}, 4);   // biClrImportant
    for (std::size_t i = 0; i < PaletteSize; ++i) {
        const std::size_t quad = InfoHeaderSize + 4 * i;
        // The palette is red, green, blue; the table is blue, green, red, reserved.
        bmpInfo[quad + 0] = static_cast<std::uint8_t>(palette[i].blue << 2);
        bmpInfo[quad + 1] = static_cast<std::uint8_t>(palette[i].green << 2);
        bmpInfo[quad + 2] = static_cast<std::uint8_t>(palette[i].red << 2);
        bmpInfo[quad + 3] = 0;
    }
}

void MakePalette(BmpInfo& bmpInfo) {
    writeDisplayHeader(bmpInfo, buildFirePalette());
}

std::int32_t headerWidth(const BmpInfo& bmpInfo) {
    return getLittleEndian32(bmpInfo, 4);
}

std::int32_t headerHeight(const BmpInfo& bmpInfo) {
    return getLittleEndian32(bmpInfo, 8);
}

ColourTable colourTable(const BmpInfo& bmpInfo) {
    ColourTable table;
    for (std::size_t i = 0; i < PaletteSize; ++i) {
        // Each quad of the header holds blue, green, red and a reserved byte.
        const std::size_t quad = InfoHeaderSize + 4 * i;
        // Blue-first order is turned back to red-first, and the components keep their scaled
        // values: palette entry 63, 53, 63 comes out as 252, 212, 252.
        table[i] = RgbColour{bmpInfo[quad + 2], bmpInfo[quad + 1], bmpInfo[quad]};
    }
    return table;
}

}  // namespace pyrelux

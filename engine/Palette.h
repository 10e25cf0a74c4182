#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The fire palette and the display header. MakePalette builds 256 colours of 6-bit components
// (a sine ramp, then an integer extension towards white) and writes them with a BITMAPINFOHEADER
// for the surface into the 1064-byte block that every presentation reads.

namespace pyrelux {

inline constexpr std::size_t PaletteSize = 256;
inline constexpr std::size_t InfoHeaderSize = 40;
inline constexpr std::size_t BmpInfoSize = InfoHeaderSize + 4 * PaletteSize;  // 1064

// A colour as red, green and blue components.
struct RgbColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const RgbColour&, const RgbColour&) = default;
};

// A colour of the fire palette: 6-bit components, 0..63.
using PaletteEntry = RgbColour;
using FirePalette = std::array<PaletteEntry, PaletteSize>;

// The display header: a BITMAPINFOHEADER followed by 256 RGBQUADs, all little-endian.
using BmpInfo = std::vector<std::uint8_t>;

void HueColor(PaletteEntry& entry, double h, double A, double L);

// Builds the 256-entry fire palette.
FirePalette buildFirePalette();

// Sizes BmpInfo to 1064 bytes and writes the header and colour table from the palette.
void writeDisplayHeader(BmpInfo& bmpInfo, const FirePalette& palette);

// Builds the palette and writes it, with the header, into BmpInfo.
void MakePalette(BmpInfo& bmpInfo);

// Reads a little-endian field of the header.
std::int32_t headerWidth(const BmpInfo& bmpInfo);
std::int32_t headerHeight(const BmpInfo& bmpInfo);

// The colours of the header's table: each component is a palette component times 4, 0..252.
using ColourTable = std::array<RgbColour, PaletteSize>;

// The header's colour table as red, green, blue: what every output of a frame looks its indices
// up in. bmpInfo must hold the whole 1064-byte header.
ColourTable colourTable(const BmpInfo& bmpInfo);

}  // namespace pyrelux

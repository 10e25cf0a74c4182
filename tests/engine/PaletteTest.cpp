/*
 * Pins the fire's colours from the sine formula to the bytes of the display header. HueColor fills
 * one entry and buildFirePalette the table of them, with components from 0 to 63. MakePalette
 * writes that table behind a bitmap header at four times the value, and colourTable reads it back
 * as red, green and blue.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "Palette.h"

namespace pyrelux {
namespace {

// The entry starts at 9, 9, 9 so that a component HueColor failed to write would show up, even
// where black is expected.
PaletteEntry hue(double h, double A, double L) {
    PaletteEntry entry{9, 9, 9};
    HueColor(entry, h, A, L);
    return entry;
}

// The expected values fit 31.5 * (1 + A * sine) * L with the fraction dropped. At pi / 2 the green
// sine is 1, giving 63, and the other two are -0.5, giving 15.75 and so 15. With A at 0 the angle
// no longer matters and 31.5 becomes 31.
TEST(HueColor, SineWavesScaledAndTruncated) {
    EXPECT_EQ(hue(std::numbers::pi / 2, 1, 1), (PaletteEntry{15, 63, 15}));
    EXPECT_EQ(hue(1.234, 0, 1), (PaletteEntry{31, 31, 31}));
    EXPECT_EQ(hue(1.234, 0.7, 0), (PaletteEntry{0, 0, 0}));
}

TEST(FirePalette, ListedEntries) {
    struct Row {
        int entry;
        PaletteEntry colour;
    };
    const FirePalette palette = buildFirePalette();
    for (const Row& row :
         {Row{0, {0, 0, 0}},      Row{1, {0, 0, 0}},      Row{3, {0, 0, 0}},
          Row{4, {1, 1, 1}},      Row{10, {3, 2, 2}},     Row{32, {11, 6, 9}},
          Row{55, {23, 10, 13}},  Row{80, {39, 17, 12}},  Row{99, {52, 25, 7}},
          Row{100, {53, 26, 7}},  Row{107, {57, 31, 4}},  Row{108, {57, 31, 4}},
          Row{109, {58, 32, 4}},  Row{110, {60, 33, 5}},  Row{111, {62, 33, 5}},
          Row{112, {63, 34, 6}},  Row{150, {63, 53, 25}}, Row{200, {63, 53, 50}},
          Row{225, {63, 53, 62}}, Row{226, {63, 53, 63}}, Row{255, {63, 53, 63}}}) {
        const PaletteEntry& colour = palette[static_cast<std::size_t>(row.entry)];
        EXPECT_EQ(colour, row.colour) << "entry " << row.entry << " is " << int{colour.red} << ","
                                      << int{colour.green} << "," << int{colour.blue};
    }
}

// Comparing the two conditions for equality tests both directions: a component is below its cap
// before the given entry and stays on it to the end, without wrapping or falling back. Green stops
// at 53, not 63.
TEST(FirePalette, CapsHoldFromWhereTheyAreReached) {
    const FirePalette palette = buildFirePalette();
    for (std::size_t e = 0; e < PaletteSize; ++e) {
        EXPECT_LE(palette[e].red, 63);
        EXPECT_LE(palette[e].green, 63);
        EXPECT_LE(palette[e].blue, 63);
        EXPECT_EQ(palette[e].red == 63, e >= 112) << e;
        EXPECT_EQ(palette[e].green == 53, e >= 150) << e;
        EXPECT_EQ(palette[e].blue == 63, e >= 226) << e;
    }
}

// Numbers are stored low byte first: 64, 1 is the width 320, and 0, 250 is the image size 64000,
// or 320 x 200. The size 1064 is 40 header bytes plus 256 colours of 4 bytes.
TEST(DisplayHeader, FieldsAndColourTable) {
    BmpInfo block;
    MakePalette(block);
    ASSERT_EQ(block.size(), 1064u);
    const std::vector<std::uint8_t> start{40, 0, 0, 0, 64, 1, 0, 0, 200, 0, 0, 0, 1, 0, 8, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 16), start);
    const std::vector<std::uint8_t> rest{0, 0, 0, 0, 0, 250, 0, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 1,   0, 0, 0, 1, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 16, block.begin() + 40), rest);
    // Colours are stored blue, green, red, then a zero byte, so entry 109, which is (58, 32, 4),
    // becomes 16, 128, 232, 0.
    auto quad = [&](std::size_t i) {
        return std::vector<std::uint8_t>(block.begin() + 40 + 4 * static_cast<long>(i),
                                         block.begin() + 44 + 4 * static_cast<long>(i));
    };
    EXPECT_EQ(quad(0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(quad(109), (std::vector<std::uint8_t>{16, 128, 232, 0}));  // (58, 32, 4)
    EXPECT_EQ(quad(255), (std::vector<std::uint8_t>{252, 212, 252, 0}));
    for (std::size_t i = 40; i < block.size(); ++i) {
        EXPECT_LE(block[i], 252) << i;
    }
    EXPECT_EQ(headerWidth(block), 320);
    EXPECT_EQ(headerHeight(block), 200);
    const ColourTable table = colourTable(block);
    EXPECT_EQ(table[0], (RgbColour{0, 0, 0}));
    EXPECT_EQ(table[109], (RgbColour{232, 128, 16}));
    EXPECT_EQ(table[255], (RgbColour{252, 212, 252}));
}

}  // namespace
}  // namespace pyrelux

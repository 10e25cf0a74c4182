/*
 * Builds named samples in memory from the shared picture fixtures, then writes each as a file of
 * its own. The bitmap samples vary one header trait or pixel encoding at a time, so that together
 * they reach the separate branches of the bitmap reader; a few icons and metafiles follow.
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PictureFixtures.h"
#include "ScratchFolder.h"

// Writes the fuzzer's seed corpus into the folder given: small files of every form the readers
// take, and a few that they refuse, each behind the byte that chooses its reader.

namespace {

using namespace pyrelux::fixtures;

struct Seed {
    std::string name;
    // The fuzz target takes this byte modulo 3: 'B' is 66 and gives 0, 'I' is 73 and gives 1, 'M'
    // is 77 and gives 2.
    char reader;  // 'B', 'I' or 'M'
    Bytes bytes;
};

std::vector<Seed> seeds() {
    std::vector<Seed> seeds;
    const auto bitmap = [&](std::string name, const BitmapFile& file) {
        seeds.push_back({"bitmap-" + std::move(name), 'B', buildBitmap(file)});
    };
    // Nine pixels leave the last byte of a row partly used at 1, 2 and 4 bits, and make rows need
    // padding at all depths but 32: at 24 bits, 27 bytes become 28.
    for (int bitCount : {1, 2, 4, 8, 16, 24, 32}) {
        bitmap(std::to_string(bitCount) + "-bit",
               {.width = 9, .height = 5, .bitCount = static_cast<std::uint16_t>(bitCount)});
    }
    bitmap("8-bit-top-down", {.width = 9, .height = -5, .bitCount = 8});
    // Three entries of a possible 16, so pixel indices from 3 up fall outside the table and read
    // as black.
    bitmap("4-bit-short-table", {.width = 9, .height = 5, .bitCount = 4, .coloursUsed = 3});
    bitmap("core-8-bit", {.width = 9, .height = 5, .bitCount = 8, .headerSize = 12});
    bitmap("core-24-bit", {.width = 9, .height = 5, .headerSize = 12});
    // A 64-byte header is long enough to hold masks, but the reader looks for them after it,
    // unlike with 52 or 56 bytes.
    bitmap("os2-64-bit-fields",
           {.width = 9, .height = 5, .bitCount = 32, .headerSize = 64, .compression = 3});
    bitmap("16-bit-fields", {.width = 9, .height = 5, .bitCount = 16, .compression = 3});
    bitmap("16-bit-fields-52",
           {.width = 9, .height = 5, .bitCount = 16, .headerSize = 52, .compression = 3});
    bitmap("32-bit-fields-56", {.width = 9,
                                .height = 5,
                                .bitCount = 32,
                                .headerSize = 56,
                                .compression = 3,
                                .masks = {0x3FF00000, 0x000FFC00, 0x000003FF}});
    bitmap("24-bit-108", {.width = 9, .height = 5, .headerSize = 108});
    bitmap("24-bit-124", {.width = 9, .height = 5, .headerSize = 124});
    // Row 0 is a run of three, then three literal pixels and a pad byte. Row 1 skips two pixels
    // and clips a run of 10 at the right edge; row 2 drops two of eight literals. In row 3 a delta
    // of 200 stops at x = 6, and a move up by 5 ends decoding before the final end marker.
    bitmap("rle8", {.width = 6,
                    .height = 4,
                    .bitCount = 8,
                    .compression = 1,
                    .pixels = Bytes{3,  1, 0, 3,  4, 5, 6,   0,  0,  0,  0,  2,  2,  0,
                                    10, 7, 0, 0,  0, 8, 10,  11, 12, 13, 14, 15, 16, 17,
                                    0,  0, 1, 20, 0, 2, 200, 0,  0,  2,  0,  5,  0,  1}});
    // The run 5, 0x12 alternates nibbles as 1 2 1 2 1; the five literals 3 to 7 take three bytes,
    // hence the pad byte.
    bitmap("rle4", {.width = 5,
                    .height = 2,
                    .bitCount = 4,
                    .compression = 2,
                    .pixels = Bytes{5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 2, 1, 0, 0, 1}});
    bitmap("cut-pixels", {.width = 9, .height = 5, .length = 80});
    // Declares 900,000,000 pixel bytes, which passes the reader's 32-bit size limit, and supplies
    // none.
    bitmap("huge-declared", {.width = 30000, .height = 30000, .bitCount = 8, .pixels = Bytes{}});
    seeds.push_back({"bitmap-empty", 'B', {}});
    seeds.push_back({"icon", 'I', buildIcon({})});
    seeds.push_back({"icon-type-0-two-entries", 'I', buildIcon({.type = 0, .count = 2})});
    seeds.push_back({"metafile-enhanced", 'M', buildEnhancedMetafile({})});
    seeds.push_back({"metafile-placeable", 'M', buildWindowsMetafile({})});
    seeds.push_back({"metafile-plain", 'M', buildWindowsMetafile({.placeable = false})});
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const Seed& seed : seeds()) {
        // The selector byte comes first, so an empty sample still gives a one-byte file.
        Bytes contents{static_cast<std::uint8_t>(seed.reader)};
        contents.insert(contents.end(), seed.bytes.begin(), seed.bytes.end());
        pyrelux::test::writeFile(folder / seed.name, contents);
    }
    return 0;
}

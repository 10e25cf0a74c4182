#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "PictureTestSupport.h"

namespace pyrelux {
namespace {

using namespace fixtures;
using test::expectFrame;
using test::read;

Picture readBitmapBytes(const Bytes& bytes) {
    return read(PictureKind::Bitmap, bytes);
}

// The red that the display shows at (x, y) of a bitmap made from the pattern. Colour indices past
// the file's table show black; a direct-colour field narrower than 8 bits shows its bits at the
// top of the byte.
int patternSample(const BitmapFile& file, int x, int y) {
    const int rows = file.height < 0 ? -file.height : file.height;
    if (x >= file.width || y >= rows) {
        return 255;
    }
    if (file.bitCount <= 8) {
        const int index = patternIndex(x, y, file.bitCount);
        return index < static_cast<int>(tableEntries(file)) ? paletteRed(index) : 0;
    }
    if (file.bitCount == 24) {
        return patternRed(x, y);
    }
    const std::uint32_t redMask = storedMasks(file)[0];
    const int bits = std::popcount(redMask);
    if (bits == 0) {
        return 0;
    }
    return patternRed(x, y) & (0xFF << std::max(0, 8 - bits)) & 0xFF;
}

struct FrameCase {
    const char* name;
    BitmapFile file;
};

// Every bit depth, compression without runs, header form and colour-table length that the
// display draws, at an odd size so rows end inside a byte and carry padding.
std::vector<FrameCase> frameCases() {
    const std::int32_t w = 37;
    const std::int32_t h = 23;
    return {
        {"1 bit", {.width = w, .height = h, .bitCount = 1}},
        {"2 bits", {.width = w, .height = h, .bitCount = 2}},
        {"4 bits", {.width = w, .height = h, .bitCount = 4}},
        {"8 bits", {.width = w, .height = h, .bitCount = 8}},
        {"4 bits, table of 5", {.width = w, .height = h, .bitCount = 4, .coloursUsed = 5}},
        {"8 bits, table of 20", {.width = w, .height = h, .bitCount = 8, .coloursUsed = 20}},
        {"8 bits, table of 300", {.width = w, .height = h, .bitCount = 8, .coloursUsed = 300}},
        {"16 bits 5-5-5", {.width = w, .height = h, .bitCount = 16}},
        {"16 bits, header masks ignored without bit fields",
         {.width = w, .height = h, .bitCount = 16, .headerSize = 56}},
        {"16 bit fields 5-6-5 after the header",
         {.width = w, .height = h, .bitCount = 16, .compression = 3}},
        {"16 bit fields 5-6-5 in a 52-byte header",
         {.width = w, .height = h, .bitCount = 16, .headerSize = 52, .compression = 3}},
        {"16 bit fields 4-4-4 in a 56-byte header",
         {.width = w,
          .height = h,
          .bitCount = 16,
          .headerSize = 56,
          .compression = 3,
          .masks = {0x0F00, 0x00F0, 0x000F}}},
        {"24 bits", {.width = w, .height = h, .bitCount = 24}},
        {"24 bits in a 108-byte header", {.width = w, .height = h, .headerSize = 108}},
        {"24 bits in a 124-byte header", {.width = w, .height = h, .headerSize = 124}},
        {"32 bits", {.width = w, .height = h, .bitCount = 32}},
        {"32 bit fields, 10-bit red in a 124-byte header",
         {.width = w,
          .height = h,
          .bitCount = 32,
          .headerSize = 124,
          .compression = 3,
          .masks = {0x3FF00000, 0x000FFC00, 0x000003FF}}},
        {"32 bit fields, 3-bit red in a 108-byte header",
         {.width = w,
          .height = h,
          .bitCount = 32,
          .headerSize = 108,
          .compression = 3,
          .masks = {0x000000E0, 0x0000FF00, 0x00FF0000}}},
        {"32 bit fields after a 64-byte header",
         {.width = w,
          .height = h,
          .bitCount = 32,
          .headerSize = 64,
          .compression = 3,
          .masks = {0x000000FF, 0x0000FF00, 0x00FF0000}}},
        {"32 bit fields without red",
         {.width = w,
          .height = h,
          .bitCount = 32,
          .compression = 3,
          .masks = {0, 0x0000FF00, 0x000000FF}}},
        {"8 bits in a 64-byte header", {.width = w, .height = h, .bitCount = 8, .headerSize = 64}},
        {"core 1 bit", {.width = w, .height = h, .bitCount = 1, .headerSize = 12}},
        {"core 8 bits", {.width = w, .height = h, .bitCount = 8, .headerSize = 12}},
        {"core 24 bits", {.width = w, .height = h, .bitCount = 24, .headerSize = 12}},
        {"pixel offset 0 means right after the table",
         {.width = w, .height = h, .bitCount = 4, .pixelOffset = 0}},
    };
}

TEST(BitmapReader, EveryDepthGivesThePatternsRedComponent) {
    for (const FrameCase& frameCase : frameCases()) {
        SCOPED_TRACE(frameCase.name);
        const Picture picture = readBitmapBytes(buildBitmap(frameCase.file));
        EXPECT_EQ(picture.kind(), PictureKind::Bitmap);
        EXPECT_EQ(picture.width(), 37);
        EXPECT_EQ(picture.height(), 23);
        expectFrame(picture, [&](int x, int y) { return patternSample(frameCase.file, x, y); });
    }
}

TEST(BitmapReader, TopDownAndBottomUpRowsGiveTheSameFrame) {
    for (const FrameCase& frameCase : frameCases()) {
        if (frameCase.file.headerSize == 12) {
            continue;  // the core header has no sign for its height
        }
        SCOPED_TRACE(frameCase.name);
        BitmapFile topDown = frameCase.file;
        topDown.height = -frameCase.file.height;
        const Picture bottomUpPicture = readBitmapBytes(buildBitmap(frameCase.file));
        const Picture topDownPicture = readBitmapBytes(buildBitmap(topDown));
        EXPECT_EQ(topDownPicture.height(), 23);
        expectFrame(topDownPicture, [&](int x, int y) { return bottomUpPicture.sample(x, y); });
    }
}

TEST(BitmapReader, PixelsCutShortShowAsZeroBits) {
    // 5 x 3 at 24 bits: rows of 16 bytes after 54 bytes of headers. The file keeps the bottom
    // row (y = 2) and the first pixel and a third of the next of the middle row.
    const BitmapFile direct{.width = 5, .height = 3, .length = 54 + 16 + 4};
    expectFrame(readBitmapBytes(buildBitmap(direct)), [&](int x, int y) {
        if (x >= 5 || y >= 3) {
            return 255;
        }
        return y == 2 || (y == 1 && x == 0) ? int{patternRed(x, y)} : 0;
    });
    // Indexed pixels that the file lacks show the first table entry.
    const BitmapFile indexed{.width = 5, .height = 3, .bitCount = 8, .pixels = Bytes{}};
    expectFrame(readBitmapBytes(buildBitmap(indexed)),
                [&](int x, int y) { return x >= 5 || y >= 3 ? 255 : paletteRed(0); });
}

TEST(BitmapReader, ADeclaredSizeFarBeyondTheDataIsNotAllocated) {
    const BitmapFile file{.width = 30000, .height = 30000, .bitCount = 8, .pixels = Bytes{}};
    const Picture picture = readBitmapBytes(buildBitmap(file));
    EXPECT_EQ(picture.width(), 30000);
    EXPECT_EQ(picture.height(), 30000);
    EXPECT_EQ(picture.keptWidth(), ImportWidth);
    EXPECT_EQ(picture.keptHeight(), ImportHeight);
    expectFrame(picture, [](int, int) { return paletteRed(0); });
}

// A file of the declared size whose bytes past the given head are zero, counting what is read.
class CountingSource final : public ByteSource {
public:
    CountingSource(Bytes fileHead, std::uint64_t fileSize)
        : head(std::move(fileHead)), declaredSize(fileSize) {}

    std::uint64_t size() const override { return declaredSize; }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        ASSERT_LE(offset + out.size(), declaredSize);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = offset + i < head.size() ? head[static_cast<std::size_t>(offset + i)] : 0;
        }
        bytesRead += out.size();
    }

    std::uint64_t bytesRead = 0;

private:
    Bytes head;
    std::uint64_t declaredSize;
};

TEST(BitmapReader, OnlyTheRowsOfTheTopLeftAreRead) {
    // 8192 x 8192 at 24 bits: rows of 24576 bytes. The top-left needs 200 rows of 960 bytes.
    const Bytes head = buildBitmap({.width = 8192, .height = 8192, .pixels = Bytes{}});
    CountingSource source(head, head.size() + std::uint64_t{24576} * 8192);
    const Picture picture = readPicture(PictureKind::Bitmap, source);
    EXPECT_EQ(picture.width(), 8192);
    // A few bytes of headers are read twice: the header size, then the header.
    EXPECT_LE(source.bytesRead, 2 * head.size() + 200 * 960);
}

struct RunLengthCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bitCount;  // 8 for RLE8, 4 for RLE4
    std::uint32_t coloursUsed;
    Bytes data;
    std::vector<std::vector<int>> indices;  // expected colour indices, top row first
};

std::vector<RunLengthCase> runLengthCases() {
    return {
        {"RLE8 runs, absolute runs, deltas, clipping and a jump past the top",
         6,
         4,
         8,
         0,
         {
             // Bottom row: a run, then an absolute run of 3 padded to a 16-bit boundary.
             3,
             1,
             0,
             3,
             4,
             5,
             6,
             0,
             0,
             0,
             // A delta right, a run that overshoots the row (clipped), a run with no room.
             0,
             2,
             2,
             0,
             10,
             7,
             2,
             9,
             0,
             0,
             // An absolute run of 8 in a row of 6: clipped, all 8 bytes consumed.
             0,
             8,
             10,
             11,
             12,
             13,
             14,
             15,
             16,
             17,
             0,
             0,
             // Top row: a delta far past the right edge stops there, a delta past the top ends
             // the picture, so the last run is never drawn.
             1,
             20,
             0,
             2,
             200,
             0,
             3,
             21,
             0,
             2,
             0,
             5,
             6,
             30,
             0,
             1,
         },
         {{20, 0, 0, 0, 0, 0}, {10, 11, 12, 13, 14, 15}, {0, 0, 7, 7, 7, 7}, {1, 1, 1, 4, 5, 6}}},
        {"RLE8 end of bitmap leaves the rest at index 0",
         4,
         3,
         8,
         0,
         {4, 2, 0, 1, 4, 9},
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {2, 2, 2, 2}}},
        {"RLE8 data cut inside a command shows what came before",
         4,
         2,
         8,
         0,
         {4, 3, 0, 0, 2, 5, 0},
         {{5, 5, 0, 0}, {3, 3, 3, 3}}},
        {"RLE8 end of line on the top row ends the picture",
         2,
         1,
         8,
         0,
         {2, 6, 0, 0, 2, 9},
         {{6, 6}}},
        {"RLE8 indices past a table of 2 show black",
         3,
         1,
         8,
         2,
         {1, 1, 2, 5, 0, 1},
         {{1, -1, -1}}},
        {"RLE4 runs alternate nibbles; an absolute run of 5 is padded",
         5,
         2,
         4,
         0,
         {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 1},
         {{3, 4, 5, 6, 7}, {1, 2, 1, 2, 1}}},
        {"RLE4 overshooting run is clipped; a delta moves within the row",
         4,
         2,
         4,
         0,
         {7, 0x89, 2, 0xAA, 0, 0, 0, 2, 1, 0, 1, 0xB0, 0, 3, 0xCD, 0xE0, 0, 1},
         {{0, 11, 12, 13}, {8, 9, 8, 9}}},
    };
}

TEST(BitmapReader, RunLengthCommandsDrawInsideThePictureOnly) {
    for (const RunLengthCase& runCase : runLengthCases()) {
        SCOPED_TRACE(runCase.name);
        const BitmapFile file{.width = runCase.width,
                              .height = runCase.height,
                              .bitCount = runCase.bitCount,
                              .compression = runCase.bitCount == 8 ? 1u : 2u,
                              .coloursUsed = runCase.coloursUsed,
                              .pixels = runCase.data};
        expectFrame(readBitmapBytes(buildBitmap(file)), [&](int x, int y) {
            if (x >= runCase.width || y >= runCase.height) {
                return 255;
            }
            const int index =
                runCase.indices[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            return index < 0 ? 0 : paletteRed(index);
        });
    }
}

TEST(BitmapReader, LargeRunLengthPictureKeepsItsTopLeft) {
    // 400 x 300: every row is a run of 200 of index row % 250, then 200 of the next index. Only
    // rows 100..299 from the bottom and columns 0..319 are kept.
    constexpr int width = 400;
    constexpr int height = 300;
    Bytes data;
    for (int row = 0; row < height; ++row) {
        for (int byte : {200, row % 250, 200, row % 250 + 1, 0, 0}) {
            data.push_back(static_cast<std::uint8_t>(byte));
        }
    }
    const BitmapFile file{
        .width = width, .height = height, .bitCount = 8, .compression = 1, .pixels = data};
    expectFrame(readBitmapBytes(buildBitmap(file)), [](int x, int y) {
        const int row = height - 1 - y;
        return paletteRed(row % 250 + (x < 200 ? 0 : 1));
    });
}

}  // namespace
}  // namespace pyrelux

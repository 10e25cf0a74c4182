#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include "GifLzwEncoder.h"
#include "GifWriter.h"
#include "RenderErrors.h"
#include "RenderTestSupport.h"

namespace pyrelux {
namespace {

using test::Indices;

// Surfaces that push the coder through its corners, each written after the one before: noise
// that fills the dictionary many times over, runs of every length that cross rows, one value
// everywhere, every value in turn, a frame that changes nothing, a frame whose changed cells use
// every index, one changed cell, changes only in two opposite corners, and cold frames whose
// indices need fewer than 8 bits.
std::vector<Dots> awkwardSurfaces() {
    std::vector<Dots> surfaces;
    Dots dots{};
    std::uint32_t state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    for (auto& dot : dots) {
        dot = next();
    }
    surfaces.push_back(dots);
    surfaces.push_back(dots);  // nothing changes
    for (std::size_t at = 0, length = 1; at < dots.size();
         at += length, length = length % 700 + 1) {
        const std::uint8_t value = next() & 3;
        for (std::size_t i = at; i < std::min(dots.size(), at + length); ++i) {
            dots[i] = value;
        }
    }
    surfaces.push_back(dots);
    dots.fill(0);
    surfaces.push_back(dots);
    dots.fill(255);
    surfaces.push_back(dots);
    for (std::size_t i = 0; i < dots.size(); ++i) {
        dots[i] = static_cast<std::uint8_t>(i);
    }
    surfaces.push_back(dots);
    for (std::size_t i = 0; i < dots.size(); ++i) {
        dots[i] = static_cast<std::uint8_t>(i + 1);  // every cell changes, to every index
    }
    surfaces.push_back(dots);
    PutDot(dots, 17, 33, static_cast<std::uint8_t>(GetDot(dots, 17, 33) ^ 0x80));
    surfaces.push_back(dots);
    PutDot(dots, 0, 0, 1);
    PutDot(dots, SurfaceWidth - 1, SurfaceHeight - 1, 2);
    surfaces.push_back(dots);
    for (std::size_t i = 0; i < dots.size(); ++i) {
        dots[i] = static_cast<std::uint8_t>(i % 7 == 0 ? next() : i / 3000);
    }
    surfaces.push_back(dots);
    for (const unsigned largest : {1u, 3u, 7u, 100u}) {
        for (std::size_t i = 0; i < dots.size(); ++i) {
            dots[i] = i % 3 == 0 ? static_cast<std::uint8_t>(next() % (largest + 1)) : dots[i];
        }
        surfaces.push_back(dots);
    }
    return surfaces;
}

// A palette of 256 different colours, where every index is the lowest of its colour.
BmpInfo distinctColours() {
    FirePalette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = {static_cast<std::uint8_t>(i & 63), static_cast<std::uint8_t>(i >> 6), 9};
    }
    BmpInfo header;
    writeDisplayHeader(header, palette);
    return header;
}

BmpInfo fireColours() {
    BmpInfo header;
    MakePalette(header);
    return header;
}

// The indices of a surface as the writer writes them: each the lowest index of its colour.
Indices lowestIndices(const Dots& dots, const BmpInfo& header) {
    const auto lowest = GifWriter::lowestIndexOfEachColour(colourTable(header));
    Indices indices = test::displayOrder(dots);
    for (std::uint8_t& index : indices) {
        index = lowest[index];
    }
    return indices;
}

// The colours of a frame of indices under `header`'s table.
std::vector<RgbColour> coloursUnder(const Indices& indices, const BmpInfo& header) {
    const ColourTable table = colourTable(header);
    std::vector<RgbColour> colours;
    colours.reserve(indices.size());
    for (const std::uint8_t index : indices) {
        colours.push_back(table[index]);
    }
    return colours;
}

// Writes the surfaces as a GIF and reads it back with giflib. The strict decoder must find every
// image well formed and decode it to the pixels giflib gives.
test::DecodedGif writeAndRead(const std::vector<Dots>& surfaces, int scale,
                              const BmpInfo& header = fireColours()) {
    const test::ScratchFolder folder;
    const std::string file = folder / "awkward.gif";
    GifWriter writer(file, header, scale);
    for (const Dots& dots : surfaces) {
        writer.addFrame(dots);
    }
    writer.finish();
    const test::DecodedGif gif = test::readGif(file);
    const std::vector<test::StrictLzw> strict = test::decodeLzwStrictly(file);
    EXPECT_EQ(strict.size(), gif.frames.size());
    for (std::size_t i = 0; i < std::min(strict.size(), gif.frames.size()); ++i) {
        EXPECT_EQ(strict[i].problem, "") << "image " << i;
        EXPECT_TRUE(strict[i].pixels == gif.frames[i].pixels) << "image " << i;
    }
    return gif;
}

class GifWriterScale : public testing::TestWithParam<int> {};

// What a viewer shows is each surface's colours exactly, written as the lowest index of each
// colour; under a palette of distinct colours that is the surface's own indices.
TEST_P(GifWriterScale, ViewersCompositeTheColoursOfAwkwardFrames) {
    const int scale = GetParam();
    const std::vector<Dots> surfaces = awkwardSurfaces();
    for (const BmpInfo& header : {fireColours(), distinctColours()}) {
        const test::DecodedGif gif = writeAndRead(surfaces, scale, header);
        ASSERT_TRUE(gif.read);
        EXPECT_EQ(gif.width, SurfaceWidth * scale);
        EXPECT_EQ(gif.height, SurfaceHeight * scale);
        const std::vector<Indices> shown = test::compositedFrames(gif);
        ASSERT_EQ(shown.size(), surfaces.size());
        for (std::size_t i = 0; i < surfaces.size(); ++i) {
            const Indices surface = test::scaled(test::displayOrder(surfaces[i]), scale);
            EXPECT_TRUE(coloursUnder(shown[i], header) == coloursUnder(surface, header))
                << "surface " << i;
            EXPECT_TRUE(shown[i] == test::scaled(lowestIndices(surfaces[i], header), scale))
                << "surface " << i;
            EXPECT_EQ(gif.frames[i].disposal, 1 /* do not dispose */) << "surface " << i;
            EXPECT_EQ(gif.frames[i].delay, GifFrameDelay) << "surface " << i;
        }

        // The first frame is whole; one that changes nothing is a single pixel; the others are
        // the rectangle of the change.
        const auto expectPlace = [&](std::size_t i, int left, int top, int width, int height) {
            const test::DecodedGif::Frame& frame = gif.frames[i];
            EXPECT_EQ(frame.left, left * scale) << "surface " << i;
            EXPECT_EQ(frame.top, top * scale) << "surface " << i;
            EXPECT_EQ(frame.width, width * scale) << "surface " << i;
            EXPECT_EQ(frame.height, height * scale) << "surface " << i;
        };
        expectPlace(0, 0, 0, SurfaceWidth, SurfaceHeight);
        EXPECT_EQ(gif.frames[0].transparent, -1);
        EXPECT_EQ(gif.frames[1].width, 1);
        EXPECT_EQ(gif.frames[1].height, 1);
        expectPlace(7, 17, 33, 1, 1);
        expectPlace(8, 0, 0, SurfaceWidth, SurfaceHeight);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GifWriterScale, testing::Values(1, 2, 3));

// A cell whose index changes to another of the same colour has not changed: a frame of only such
// changes is one unchanged pixel, and a rectangle holds only the cells whose colour changed.
TEST(GifWriter, AnIndexOfTheSameColourIsNoChange) {
    const BmpInfo header = fireColours();
    const ColourTable table = colourTable(header);
    ASSERT_EQ(table[9], table[8]);
    ASSERT_EQ(table[3], table[0]);
    Dots before{};
    before.fill(9);
    Dots sameColours = before;
    PutDot(sameColours, 5, 5, 8);
    PutDot(sameColours, 300, 150, 8);
    Dots oneChange = sameColours;
    PutDot(oneChange, 40, 60, 3);
    PutDot(oneChange, 41, 61, 8);
    const test::DecodedGif gif = writeAndRead({before, sameColours, oneChange}, 1, header);
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_TRUE(std::all_of(gif.frames[0].pixels.begin(), gif.frames[0].pixels.end(),
                            [](std::uint8_t index) { return index == 8; }));
    EXPECT_EQ(gif.frames[1].width, 1);
    EXPECT_EQ(gif.frames[1].height, 1);
    EXPECT_EQ(gif.frames[1].pixels, Indices{8});
    EXPECT_EQ(gif.frames[2].left, 40);
    EXPECT_EQ(gif.frames[2].top, 60);
    EXPECT_EQ(gif.frames[2].width, 1);
    EXPECT_EQ(gif.frames[2].height, 1);
    EXPECT_EQ(gif.frames[2].pixels, Indices{0});
}

// The transparent index of a frame stands only for cells whose colour is as it was.
TEST(GifWriter, TheTransparentIndexNeverStandsForAChangedColour) {
    const std::vector<Dots> surfaces = awkwardSurfaces();
    const BmpInfo header = fireColours();
    const ColourTable table = colourTable(header);
    const test::DecodedGif gif = writeAndRead(surfaces, 1, header);
    ASSERT_EQ(gif.frames.size(), surfaces.size());
    int transparentFrames = 0;
    for (std::size_t i = 1; i < surfaces.size(); ++i) {
        const test::DecodedGif::Frame& frame = gif.frames[i];
        if (frame.transparent < 0) {
            continue;
        }
        ++transparentFrames;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const int pixel = frame.pixels[static_cast<std::size_t>(y * frame.width + x)];
                const int cellX = frame.left + x, cellY = frame.top + y;
                if (pixel == frame.transparent) {
                    ASSERT_EQ(table[GetDot(surfaces[i], cellX, cellY)],
                              table[GetDot(surfaces[i - 1], cellX, cellY)])
                        << "surface " << i << " at " << cellX << ", " << cellY;
                }
            }
        }
    }
    EXPECT_GT(transparentFrames, 5);
}

// The index for "as before" is the last one of the code size the changed cells need, unless a
// changed cell takes it; then an index whose colour a lower one has, which no cell is written as;
// with none of those, the lowest index no changed cell takes; with all 256 taken, none.
TEST(GifWriter, TheTransparentIndexCostsNoBitsAndIsNeverTaken) {
    struct Case {
        const char* name;
        bool fire;
        std::vector<std::uint8_t> changedTo;
        int transparent;
    };
    const Case cases[] = {
        {"the smallest code size, 2 bits", false, {1}, 3},
        {"6 bits", false, {5, 60}, 63},
        {"8 bits", false, {200, 7}, 255},
        {"the last 6-bit index taken", false, {5, 63}, 0},
        {"the last 8-bit index taken, and the lowest two", false, {0, 1, 255, 3}, 2},
        {"the fire's colours, 2 bits", true, {1}, 3},
        {"the fire's colours, the last 3-bit index taken", true, {4, 7}, 1},
    };
    for (const Case& c : cases) {
        Dots before{};
        before.fill(10);
        Dots after = before;
        for (std::size_t i = 0; i < c.changedTo.size(); ++i) {
            // Every other cell of a row, so that unchanged cells lie between the changed ones.
            PutDot(after, 10 + 2 * static_cast<int>(i), 50, c.changedTo[i]);
        }
        const BmpInfo header = c.fire ? fireColours() : distinctColours();
        const test::DecodedGif gif = writeAndRead({before, after}, 1, header);
        ASSERT_EQ(gif.frames.size(), 2u);
        EXPECT_EQ(gif.frames[1].transparent, c.transparent) << c.name;
        EXPECT_TRUE(test::compositedFrames(gif)[1] == lowestIndices(after, header)) << c.name;
    }

    // Every cell changes to every index of 256 different colours: none is free.
    Dots every{};
    for (std::size_t i = 0; i < every.size(); ++i) {
        every[i] = static_cast<std::uint8_t>(i);
    }
    Dots next = every;
    for (std::uint8_t& index : next) {
        ++index;
    }
    const test::DecodedGif gif = writeAndRead({every, next}, 1, distinctColours());
    ASSERT_EQ(gif.frames.size(), 2u);
    EXPECT_EQ(gif.frames[1].transparent, -1);
}

// Noise of every length up to a few dictionaries, so that the last code falls on each side of
// every widening and clear: a strict decoder gives back the pixels, and finds the end code where
// it expects it.
TEST(GifLzwEncoder, EveryLengthDecodesToItsPixelsWithTheEndCodeAtTheDecodersWidth) {
    std::uint32_t state = 99;
    std::vector<std::uint8_t> noise(20000);
    for (std::uint8_t& pixel : noise) {
        state = state * 1664525u + 1013904223u;
        pixel = static_cast<std::uint8_t>(state >> 24);
    }
    GifLzwEncoder encoder;
    std::vector<std::uint8_t> blocks;
    for (const int codeSize : {2, 8}) {
        std::vector<std::uint8_t> pixels = noise;
        for (std::uint8_t& pixel : pixels) {
            pixel = static_cast<std::uint8_t>(pixel % (1u << codeSize));
        }
        for (std::size_t count = 0; count <= pixels.size(); count += count < 600 ? 1 : 37) {
            encoder.encode(pixels.data(), count, codeSize, blocks);
            const test::StrictLzw decoded = test::decodeLzwStrictly(codeSize, count, blocks);
            ASSERT_EQ(decoded.problem, "") << count << " pixels, code size " << codeSize;
            ASSERT_TRUE(std::equal(decoded.pixels.begin(), decoded.pixels.end(), pixels.begin()))
                << count << " pixels, code size " << codeSize;
        }
    }
}

// The dictionary grows to every code of 12 bits before it is cleared: at each clear the decoder
// knows 4095 strings, the 4096th being the one it would add with the next code.
TEST(GifLzwEncoder, ClearsOnlyOnceEveryTwelveBitCodeIsTaken) {
    std::uint32_t state = 7;
    for (const int codeSize : {2, 5, 8}) {
        std::vector<std::uint8_t> pixels(60000);
        for (std::uint8_t& pixel : pixels) {
            state = state * 1664525u + 1013904223u;
            pixel = static_cast<std::uint8_t>((state >> 24) % (1u << codeSize));
        }
        GifLzwEncoder encoder;
        std::vector<std::uint8_t> blocks;
        encoder.encode(pixels.data(), pixels.size(), codeSize, blocks);
        const test::StrictLzw decoded = test::decodeLzwStrictly(codeSize, pixels.size(), blocks);
        ASSERT_EQ(decoded.problem, "") << "code size " << codeSize;
        EXPECT_TRUE(decoded.pixels == pixels) << "code size " << codeSize;
        ASSERT_GE(decoded.dictionarySizesAtClears.size(), 2u) << "code size " << codeSize;
        for (const std::size_t size : decoded.dictionarySizesAtClears) {
            EXPECT_EQ(size, 4095u) << "code size " << codeSize;
        }
    }
}

// A write that fails names the file and the cause. A file size limit makes a write fail as a
// full disk would ("File too large"), without privileges.
TEST(GifWriter, ReportsAFileThatCannotBeWritten) {
    const test::ScratchFolder folder;
    const std::string file = folder / "limited.gif";
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{4096, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
        GifWriter writer(file, fireColours());
        for (const Dots& dots : awkwardSurfaces()) {
            writer.addFrame(dots);
        }
        writer.finish();
        ADD_FAILURE() << "no failure";
    } catch (const OutputError& error) {
        EXPECT_EQ(error.what(), "cannot write '" + file + "': File too large");
    }
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(folder.names().empty());
}

}  // namespace
}  // namespace pyrelux

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <vector>

#include "GifLzwEncoder.h"
#include "GifWriter.h"
#include "OutputFiles.h"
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

using Threads = AnimatedGifWriter::Threads;

test::DecodedGif writeAndRead(const std::vector<Dots>& surfaces, int scale,
                              Threads threads = Threads::Available) {
    const test::ScratchFolder folder;
    const std::string file = folder / "awkward.gif";
    BmpInfo header;
    MakePalette(header);
    OutputFile output(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
                      "awkward.gif");
    EXPECT_GE(output.descriptor(), 0);
    {
        AnimatedGifWriter writer(output, header, scale, threads);
        for (const Dots& dots : surfaces) {
            writer.addFrame(dots);
        }
        writer.finish();
    }
    output.close();
    EXPECT_EQ(test::strictLzwProblem(file), "");
    return test::readGif(file);
}

struct WriterCase {
    int scale;
    Threads threads;
};

void PrintTo(const WriterCase& writer, std::ostream* out) {
    *out << "scale " << writer.scale
         << (writer.threads == Threads::CallerOnly ? ", caller's thread" : ", coder threads");
}

class GifWriterScale : public testing::TestWithParam<WriterCase> {};

TEST_P(GifWriterScale, ViewersCompositeEveryIndexOfAwkwardFrames) {
    const int scale = GetParam().scale;
    const std::vector<Dots> surfaces = awkwardSurfaces();
    const test::DecodedGif gif = writeAndRead(surfaces, scale, GetParam().threads);
    ASSERT_TRUE(gif.read);
    EXPECT_EQ(gif.width, SurfaceWidth * scale);
    EXPECT_EQ(gif.height, SurfaceHeight * scale);
    const std::vector<Indices> shown = test::compositedFrames(gif);
    ASSERT_EQ(shown.size(), surfaces.size());
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        EXPECT_TRUE(shown[i] == test::scaled(test::displayOrder(surfaces[i]), scale))
            << "surface " << i;
        EXPECT_EQ(gif.frames[i].disposal, 1 /* do not dispose */) << "surface " << i;
        EXPECT_EQ(gif.frames[i].delay, GifFrameDelay) << "surface " << i;
    }

    // The first frame is whole; one that changes nothing is a single pixel; one whose changed
    // cells use every index has no transparency; the others are the rectangle of the change.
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
    EXPECT_EQ(gif.frames[6].transparent, -1);
    expectPlace(7, 17, 33, 1, 1);
    expectPlace(8, 0, 0, SurfaceWidth, SurfaceHeight);
}

INSTANTIATE_TEST_SUITE_P(Writers, GifWriterScale,
                         testing::Values(WriterCase{1, Threads::CallerOnly},
                                         WriterCase{1, Threads::Available},
                                         WriterCase{2, Threads::CallerOnly},
                                         WriterCase{3, Threads::Available}));

// The transparent index of a frame stands only for pixels that are as they were.
TEST(AnimatedGifWriter, TheTransparentIndexNeverStandsForAChangedPixel) {
    const std::vector<Dots> surfaces = awkwardSurfaces();
    const test::DecodedGif gif = writeAndRead(surfaces, 1);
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
                    ASSERT_EQ(GetDot(surfaces[i], cellX, cellY),
                              GetDot(surfaces[i - 1], cellX, cellY))
                        << "surface " << i << " at " << cellX << ", " << cellY;
                }
            }
        }
    }
    EXPECT_GT(transparentFrames, 5);
}

// The index for "as before" is the last one of the code size the changed cells need, unless a
// changed cell takes it; then the lowest index no changed cell takes.
TEST(AnimatedGifWriter, TheTransparentIndexCostsNoBitsAndIsNeverTaken) {
    struct Case {
        std::vector<std::uint8_t> changedTo;
        int transparent;
    };
    const Case cases[] = {
        {{1}, 3},             // the smallest code size, 2 bits
        {{5, 60}, 63},        // 6 bits
        {{200, 7}, 255},      // 8 bits
        {{5, 63}, 0},         // the last 6-bit index taken
        {{0, 1, 255, 3}, 2},  // the last 8-bit index taken, and the lowest two
    };
    for (const Case& c : cases) {
        Dots before{};
        before.fill(9);
        Dots after = before;
        for (std::size_t i = 0; i < c.changedTo.size(); ++i) {
            // Every other cell of a row, so that unchanged cells lie between the changed ones.
            PutDot(after, 10 + 2 * static_cast<int>(i), 50, c.changedTo[i]);
        }
        const test::DecodedGif gif = writeAndRead({before, after}, 1);
        ASSERT_EQ(gif.frames.size(), 2u);
        EXPECT_EQ(gif.frames[1].transparent, c.transparent) << "case " << c.transparent;
        EXPECT_TRUE(test::compositedFrames(gif)[1] == test::displayOrder(after))
            << "case " << c.transparent;
    }
}

// Images of every length up to a few dictionaries, so that the last code falls on each side of
// every widening and clear, and of lengths where an image is coded as two halves: a strict
// decoder finds the end code where it expects it.
TEST(GifLzwEncoder, EveryLengthEndsWithTheEndCodeAtTheDecodersWidth) {
    std::uint32_t state = 99;
    std::vector<std::uint8_t> noise(GifLzwEncoder::SplitFrom + 4000);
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
        for (const std::uint32_t lastCode :
             {GifLzwEncoder::LastCodeForNoise, GifLzwEncoder::LastCodeForBlocks}) {
            std::vector<std::size_t> counts;
            for (std::size_t count = 1; count <= 4200; count += count < 600 ? 1 : 7) {
                counts.push_back(count);
            }
            for (std::size_t count = GifLzwEncoder::SplitFrom - 2; count <= pixels.size();
                 count += count < GifLzwEncoder::SplitFrom + 4 ? 1 : 997) {
                counts.push_back(count);
            }
            for (const std::size_t count : counts) {
                encoder.encode(pixels.data(), count, codeSize, blocks, lastCode);
                ASSERT_EQ(test::strictLzwProblem(codeSize, count, blocks), "")
                    << count << " pixels, code size " << codeSize << ", last code " << lastCode;
            }
        }
    }
}

// A full disk fails the header's write already, with the file's name and the cause.
TEST(AnimatedGifWriter, ReportsAFileThatCannotBeWritten) {
    const OutputFile full(::open("/dev/full", O_WRONLY | O_CLOEXEC), "full.gif");
    ASSERT_GE(full.descriptor(), 0);
    BmpInfo header;
    MakePalette(header);
    for (const Threads threads : {Threads::CallerOnly, Threads::Available}) {
        try {
            AnimatedGifWriter writer(full, header, 1, threads);
            ADD_FAILURE() << "no failure";
        } catch (const OutputError& error) {
            EXPECT_STREQ(error.what(), "cannot write 'full.gif': No space left on device");
        }
    }
}

}  // namespace
}  // namespace pyrelux

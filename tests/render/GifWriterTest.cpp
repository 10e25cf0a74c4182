#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "GifWriter.h"
#include "RenderTestSupport.h"

namespace pyrelux {
namespace {

// Surfaces that push the LZW coder through its corners: noise that fills the dictionary many
// times over, runs of every length that cross rows, one value everywhere, every value in turn.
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
        dots[i] = static_cast<std::uint8_t>(i % 7 == 0 ? next() : i / 3000);
    }
    surfaces.push_back(dots);
    return surfaces;
}

TEST(AnimatedGifWriter, GiflibReadsBackEveryIndexOfAwkwardFrames) {
    const test::ScratchFolder folder;
    const std::string file = folder / "awkward.gif";
    BmpInfo header;
    MakePalette(header);
    const std::vector<Dots> surfaces = awkwardSurfaces();
    std::FILE* stream = std::fopen(file.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    {
        AnimatedGifWriter writer(stream, header);
        for (const Dots& dots : surfaces) {
            ASSERT_TRUE(writer.addFrame(dots));
        }
        ASSERT_TRUE(writer.finish());
    }
    ASSERT_EQ(std::fclose(stream), 0);

    const test::DecodedGif gif = test::readGif(file);
    ASSERT_TRUE(gif.read);
    ASSERT_EQ(gif.frames.size(), surfaces.size());
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        EXPECT_TRUE(gif.frames[i].pixels == test::displayOrder(surfaces[i])) << "surface " << i;
    }
}

TEST(AnimatedGifWriter, ReportsAFileThatCannotBeWritten) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    BmpInfo header;
    MakePalette(header);
    {
        AnimatedGifWriter writer(full, header);
        writer.addFrame(Dots{});
        EXPECT_FALSE(writer.finish());
    }
    std::fclose(full);
}

}  // namespace
}  // namespace pyrelux

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FireEngine.h"
#include "PictureFailures.h"
#include "RenderErrors.h"
#include "RenderTestSupport.h"

namespace pyrelux {
namespace {

using test::Indices;
using test::runRenderer;
using test::ScratchFolder;

constexpr int PictureWidth = 100;
constexpr int PictureHeight = 50;

std::uint8_t redAt(int x, int y) {
    return static_cast<std::uint8_t>(x * 7 + y * 3);
}

void putU16(std::string& bytes, std::uint32_t value) {
    bytes += static_cast<char>(value & 0xff);
    bytes += static_cast<char>(value >> 8 & 0xff);
}

void putU32(std::string& bytes, std::uint32_t value) {
    putU16(bytes, value & 0xffff);
    putU16(bytes, value >> 16);
}

// A 100 x 50 bottom-up 24-bit bitmap whose red component is redAt(x, y); green and blue vary
// too, so that a reader taking the wrong component is caught.
std::string smallBitmap() {
    constexpr std::uint32_t rowBytes = PictureWidth * 3 + 0;  // 300: already a multiple of 4
    constexpr std::uint32_t pixelOffset = 14 + 40;
    std::string bytes = "BM";
    putU32(bytes, pixelOffset + rowBytes * PictureHeight);
    putU32(bytes, 0);
    putU32(bytes, pixelOffset);
    putU32(bytes, 40);
    putU32(bytes, PictureWidth);
    putU32(bytes, PictureHeight);
    putU16(bytes, 1);   // planes
    putU16(bytes, 24);  // bits per pixel
    for (int i = 0; i < 6; ++i) {
        putU32(bytes, 0);  // no compression, sizes and colour counts left open
    }
    for (int y = PictureHeight - 1; y >= 0; --y) {
        for (int x = 0; x < PictureWidth; ++x) {
            bytes += static_cast<char>(x + y);    // blue
            bytes += static_cast<char>(255 - x);  // green
            bytes += static_cast<char>(redAt(x, y));
        }
    }
    return bytes;
}

Dots importedSmallBitmap() {
    Dots dots{};
    for (int x = 0; x < SurfaceWidth; ++x) {
        for (int y = 0; y < SurfaceHeight; ++y) {
            const bool inside = x < PictureWidth && y < PictureHeight;
            PutDot(dots, x, y, inside ? redAt(x, y) : 255);
        }
    }
    return dots;
}

// The frames of a run that imports `imported` after the reset: the imported frame, then one per
// command.
std::vector<Indices> importedFrames(std::uint64_t seed, const Dots& imported,
                                    const std::string& commands) {
    FireEngine<> engine;
    engine.fixSeed(seed);
    engine.InitFire();
    engine.editDots() = imported;
    std::vector<Indices> frames{test::displayOrder(engine.dots())};
    engine.setShowFrame([&] { frames.push_back(test::displayOrder(engine.dots())); });
    for (const char command : commands) {
        engine.BurnStep(command);
    }
    return frames;
}

class PictureRender : public testing::Test {
protected:
    void SetUp() override {
        std::ofstream(folder / "small.bmp", std::ios::binary) << smallBitmap();
    }

    test::ProgramRun render(std::vector<std::string> outputArguments) {
        std::vector<std::string> arguments{"--seed",    "77",           "--steps",   "30",
                                           "--command", "more:20,none", "--picture", "small.bmp"};
        arguments.insert(arguments.end(), outputArguments.begin(), outputArguments.end());
        return runRenderer(arguments, folder.path());
    }

    ScratchFolder folder;
    const std::vector<Indices> expected =
        importedFrames(77, importedSmallBitmap(), std::string(20, ' ') + std::string(10, '.'));
};

TEST_F(PictureRender, TheImportedFrameIsFrameZeroAndTheStepsBurnIt) {
    const test::ProgramRun run = render({"--output", "fire.gif"});
    ASSERT_EQ(run.status, ExitSuccess) << run.err;
    const std::vector<Indices> shown = test::compositedFrames(test::readGif(folder / "fire.gif"));
    ASSERT_EQ(shown.size(), 31u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(test::colours(shown[i]) == test::colours(expected[i])) << "frame " << i;
    }
    // The rows and columns that no step writes keep the picture.
    const std::vector<std::uint32_t> last = test::colours(shown.back());
    EXPECT_EQ(last[10 * SurfaceWidth + 5], test::colours({redAt(5, 10)})[0]);
    EXPECT_EQ(last[150 * SurfaceWidth + 315], test::colours({255})[0]);
}

TEST_F(PictureRender, PngAndFramesCarryTheSameFrames) {
    ASSERT_EQ(render({"--output", "last.png"}).status, ExitSuccess);
    EXPECT_TRUE(test::readPng(folder / "last.png").pixels == expected.back());

    ASSERT_EQ(render({"--frames", "frames"}).status, ExitSuccess);
    EXPECT_TRUE(test::readPng(folder / "frames/frame-00000.png").pixels == expected.front());
    EXPECT_TRUE(test::readPng(folder / "frames/frame-00030.png").pixels == expected.back());
    EXPECT_FALSE(std::filesystem::exists(folder / "frames/frame-00031.png"));
}

struct RefusedPicture {
    const char* name;      // as given on the command line
    std::string contents;  // of the file, or nothing: the file is not made
    std::string message;   // the failure's own message
};

void PrintTo(const RefusedPicture& picture, std::ostream* out) {
    *out << picture.name;
}

class RefusedPictures : public testing::TestWithParam<RefusedPicture> {};

TEST_P(RefusedPictures, EndWithStatus1AndTheBoxsMessageAndWriteNothing) {
    const ScratchFolder folder;
    std::filesystem::create_directory(folder / "pictures");
    const RefusedPicture& picture = GetParam();
    if (!picture.contents.empty()) {
        std::ofstream(folder / picture.name, std::ios::binary) << picture.contents;
    }
    const std::vector<std::string> before = folder.names();

    for (const char* output :
         {"--output=fire.png", "--output=fire.gif", "--output=fire.webp", "--frames=frames"}) {
        const test::ProgramRun run =
            runRenderer({"--seed", "1", "--picture", picture.name, output}, folder.path());
        EXPECT_EQ(run.status, ExitPictureFailed) << output;
        EXPECT_EQ(test::lastLine(run.err), messageForDisplay(picture.message)) << output;
        EXPECT_EQ(folder.names(), before) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedPictures,
    testing::Values(RefusedPicture{"pictures/missing.bmp", "",
                                   EFOpenError::cannotOpen("pictures/missing.bmp").message()},
                    RefusedPicture{"photo.jpg", "x",
                                   EInvalidGraphic::unknownExtension("jpg").message()},
                    RefusedPicture{"pictures/noextension", "x",
                                   EInvalidGraphic::unknownExtension("").message()},
                    RefusedPicture{"short.bmp", "BM\x10", EReadError::streamRead().message()},
                    RefusedPicture{"other.Bmp", std::string(20, 'x'),
                                   EInvalidGraphic::invalidBitmap().message()},
                    RefusedPicture{"icon.ico", std::string("\0\0\1\0\0\0", 6),
                                   EInvalidOperation::bitmapOnly().message()},
                    RefusedPicture{"plain.wmf", std::string(40, '\1'),
                                   EInvalidGraphic::invalidMetafile().message()}));

}  // namespace
}  // namespace pyrelux

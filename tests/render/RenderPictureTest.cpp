/*
 * Runs the renderer as a separate program on picture files and checks its output against frames
 * computed in this process by the engine. The fixture writes one small bitmap and precomputes the
 * frames that seed 77 and the 30 scripted steps give when the burn starts from that bitmap. Its
 * tests decode the GIF, PNG and numbered frame files and compare them with that one list. The
 * parameterised test feeds missing, truncated or unsupported pictures to four kinds of output and
 * expects the same status, the same last error line and an unchanged folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FireEngine.h"
#include "PictureFailures.h"
#include "PictureFixtures.h"
#include "RenderErrors.h"
#include "RenderTestSupport.h"

namespace pyrelux {
namespace {

using test::Indices;
using test::runRenderer;
using test::ScratchFolder;

constexpr int PictureWidth = 100;
constexpr int PictureHeight = 50;

// The dots expected right after the import: the picture sits at the top left with its red
// component used directly as the palette index, and everything beyond its 100 by 50 dots is 255.
Dots importedSmallBitmap() {
    Dots dots{};
    for (int x = 0; x < SurfaceWidth; ++x) {
        for (int y = 0; y < SurfaceHeight; ++y) {
            const bool inside = x < PictureWidth && y < PictureHeight;
            PutDot(dots, x, y, inside ? fixtures::patternRed(x, y) : 255);
        }
    }
    return dots;
}

class PictureRender : public testing::Test {
protected:
    void SetUp() override {
        // Bottom-up and 24-bit; its red is patternRed(x, y), and green and blue vary too, so that
        // a reader taking the wrong component is caught.
        folder.write("small.bmp",
                     fixtures::buildBitmap({.width = PictureWidth, .height = PictureHeight}));
    }

    test::ProgramRun render(std::vector<std::string> outputArguments) {
        std::vector<std::string> arguments{"--seed",    "77",           "--steps",   "30",
                                           "--command", "more:20,none", "--picture", "small.bmp"};
        arguments.insert(arguments.end(), outputArguments.begin(), outputArguments.end());
        return runRenderer(arguments, folder.path());
    }

    ScratchFolder folder;
    // The twenty spaces stand for `more:20` and the ten dots for `none`, 30 commands to match
    // `--steps 30`. The seed must equal the one passed in render(), or the frames diverge once the
    // steps begin.
    const std::vector<Indices> expected =
        test::engineFrames(77, std::string(20, ' ') + std::string(10, '.'), importedSmallBitmap());
};

TEST_F(PictureRender, TheImportedFrameIsFrameZeroAndTheStepsBurnIt) {
    const test::ProgramRun run = render({"--output", "fire.gif"});
    ASSERT_EQ(run.status, ExitSuccess) << run.err;
    const std::vector<Indices> shown = test::compositedFrames(test::readGif(folder / "fire.gif"));
    // The imported picture counts as a frame of its own, so 30 steps give 31 frames.
    ASSERT_EQ(shown.size(), 31u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(test::colours(shown[i]) == test::colours(expected[i])) << "frame " << i;
    }
    // The rows and columns that no step writes keep the picture.
    const std::vector<std::uint32_t> last = test::colours(shown.back());
    // Dot (5, 10) lies inside the picture, while dot (315, 150) below lies outside it and so keeps
    // the filler 255.
    EXPECT_EQ(last[10 * SurfaceWidth + 5], test::colours({fixtures::patternRed(5, 10)})[0]);
    EXPECT_EQ(last[150 * SurfaceWidth + 315], test::colours({255})[0]);
}

TEST_F(PictureRender, PngAndFramesCarryTheSameFrames) {
    ASSERT_EQ(render({"--output", "last.png"}).status, ExitSuccess);
    EXPECT_TRUE(test::readPng(folder / "last.png").pixels == expected.back());

    ASSERT_EQ(render({"--frames", "frames"}).status, ExitSuccess);
    EXPECT_TRUE(test::readPng(folder / "frames/frame-00000.png").pixels == expected.front());
    EXPECT_TRUE(test::readPng(folder / "frames/frame-00030.png").pixels == expected.back());
    // Numbering starts at 0, so the thirtieth step is the last file, 00030.
    EXPECT_FALSE(std::filesystem::exists(folder / "frames/frame-00031.png"));
}

struct RefusedPicture {
    const char* name;      // as given on the command line
    std::string contents;  // of the file, or nothing: the file is not made
    std::string message;   // the failure's own message
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedPicture. Failures then show the file name instead of a dump of the object.
void PrintTo(const RefusedPicture& picture, std::ostream* out) {
    *out << picture.name;
}

class RefusedPictures : public testing::TestWithParam<RefusedPicture> {};

TEST_P(RefusedPictures, EndWithStatus1AndTheBoxsMessageAndWriteNothing) {
    const ScratchFolder folder;
    std::filesystem::create_directory(folder / "pictures");
    const RefusedPicture& picture = GetParam();
    if (!picture.contents.empty()) {
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the renderer starts.
        std::ofstream(folder / picture.name, std::ios::binary) << picture.contents;
    }
    // Taken after the picture is made and compared after each run, so an output file left by any
    // of the four runs fails the test.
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

// The icon's bytes need an explicit length of 6, because a plain literal conversion would stop at
// the first zero and give empty contents, which means that no file is made.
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

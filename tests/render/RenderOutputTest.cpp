#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FrameSinks.h"
#include "OutputFiles.h"
#include "PngWriter.h"
#include "RenderErrors.h"
#include "RenderOptions.h"
#include "RenderTestSupport.h"
#include "Renderer.h"

namespace pyrelux {
namespace {

using test::engineFrames;
using test::ScratchFolder;

constexpr std::uint64_t Seed = 2024;

RenderOptions parsedOptions(const std::vector<std::string>& arguments) {
    std::vector<std::string_view> views(arguments.begin(), arguments.end());
    return parseRenderArguments(views);
}

// The commands the schedule "more:12,water:3,none" gives 20 steps.
const std::string Commands = std::string(12, ' ') + "WWW" + std::string(5, '.');
const std::vector<std::string> Run20Steps = {"--steps", "20", "--command", "more:12,water:3,none"};

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

void expectFirePng(const std::string& file, const test::Indices& frame) {
    const test::DecodedPng png = test::readPng(file);
    ASSERT_TRUE(png.read) << file;
    EXPECT_EQ(png.width, 320u);
    EXPECT_EQ(png.height, 200u);
    EXPECT_EQ(png.colourType, 3);  // palette
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.palette, test::fireColourTable());
    EXPECT_TRUE(png.pixels == frame) << file << " does not hold the frame's indices";
}

TEST(RenderOutput, PngHoldsTheLastFramesIndicesAndTheColourTable) {
    const ScratchFolder folder;
    render(parsedOptions(with(Run20Steps, {"--output", folder / "fire.png"})), Seed);
    const std::vector<test::Indices> frames = engineFrames(Seed, Commands);
    ASSERT_EQ(frames.size(), 21u);
    expectFirePng(folder / "fire.png", frames.back());
    EXPECT_EQ(folder.names(), std::vector<std::string>{"fire.png"});
}

TEST(RenderOutput, NoStepsGiveTheResetFrame) {
    const ScratchFolder folder;
    render(parsedOptions({"--steps", "0", "--output", folder / "reset.png"}), Seed);
    expectFirePng(folder / "reset.png", engineFrames(Seed, "").front());
}

TEST(RenderOutput, FramesFolderHoldsEveryPresentedFrame) {
    const ScratchFolder folder;
    render(parsedOptions(with(Run20Steps, {"--frames", folder / "new/frames"})), Seed);
    const std::vector<test::Indices> frames = engineFrames(Seed, Commands);
    std::vector<std::string> expectedNames;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        expectedNames.push_back(frameFileName(i, frames.size() - 1));
        expectFirePng(folder / ("new/frames/" + expectedNames.back()), frames[i]);
    }
    EXPECT_EQ(expectedNames.front(), "frame-00000.png");
    EXPECT_EQ(expectedNames.back(), "frame-00020.png");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "new/frames")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"new"});
}

TEST(RenderOutput, FramesJoinAnExistingFolderAndLeaveItsOtherFilesAlone) {
    const ScratchFolder folder;
    std::ofstream(folder / "notes.txt") << "mine";
    std::ofstream(folder / "frame-00001.png") << "old";
    render(parsedOptions({"--steps", "2", "--frames", folder.path().string()}), Seed);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"frame-00000.png", "frame-00001.png",
                                                        "frame-00002.png", "notes.txt"}));
    expectFirePng(folder / "frame-00001.png", engineFrames(Seed, "..")[1]);
}

TEST(RenderOutput, FrameNumbersWidenBeyondFiveDigits) {
    EXPECT_EQ(frameFileName(7, 99'999), "frame-00007.png");
    EXPECT_EQ(frameFileName(7, 100'000), "frame-000007.png");
    EXPECT_EQ(frameFileName(100'000, 100'000), "frame-100000.png");
}

// The animations of a run show, frame for frame, what --frames writes for the same run at the
// same scale, which is the engine's frames with each cell an N x N block.
class Animation : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const std::vector<std::string> scaled =
            with(Run20Steps, {"--scale", std::to_string(scale)});
        render(parsedOptions(with(scaled, {"--frames", folder / "frames"})), Seed);
        const std::vector<test::Indices> engineRun = engineFrames(Seed, Commands);
        for (std::size_t i = 0; i < engineRun.size(); ++i) {
            const test::DecodedPng png =
                test::readPng(folder / ("frames/" + frameFileName(i, engineRun.size() - 1)));
            ASSERT_EQ(png.width, static_cast<std::uint32_t>(SurfaceWidth * scale));
            ASSERT_TRUE(png.pixels == test::scaled(engineRun[i], scale)) << "frame " << i;
            frames.push_back(png.pixels);
        }
    }

    const int scale = GetParam();
    const ScratchFolder folder;
    std::vector<test::Indices> frames;
    const std::vector<std::string> arguments =
        with(Run20Steps, {"--scale", std::to_string(GetParam())});
};

TEST_P(Animation, GifCompositesToEveryFrameWithTheColourTableAsGlobalPalette) {
    render(parsedOptions(with(arguments, {"--output", folder / "fire.gif"})), Seed);
    const test::DecodedGif gif = test::readGif(folder / "fire.gif");
    ASSERT_TRUE(gif.read);
    EXPECT_EQ(gif.width, SurfaceWidth * scale);
    EXPECT_EQ(gif.height, SurfaceHeight * scale);
    EXPECT_EQ(gif.globalPalette, test::fireColourTable());
    EXPECT_TRUE(gif.loopsForever);
    ASSERT_EQ(gif.frames.size(), frames.size());
    for (const test::DecodedGif::Frame& frame : gif.frames) {
        EXPECT_FALSE(frame.localPalette);
        EXPECT_EQ(frame.delay, 10);
    }
    // Flames change only the bottom rows: the later frames are smaller than the surface.
    EXPECT_LT(gif.frames.back().height, SurfaceHeight * scale);
    const std::vector<test::Indices> shown = test::compositedFrames(gif);
    ASSERT_EQ(shown.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(shown[i] == frames[i]) << "frame " << i;
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"fire.gif", "frames"}));
}

TEST_P(Animation, WebPDecodesToTheColoursOfEveryFrame100MsEach) {
    render(parsedOptions(with(arguments, {"--output", folder / "fire.webp"})), Seed);
    const test::DecodedWebP webp = test::readWebP(folder / "fire.webp");
    ASSERT_TRUE(webp.read);
    EXPECT_EQ(webp.width, SurfaceWidth * scale);
    EXPECT_EQ(webp.height, SurfaceHeight * scale);
    EXPECT_EQ(webp.loopCount, 0);
    ASSERT_EQ(webp.frames.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(webp.durations[i], 100) << "frame " << i;
        EXPECT_TRUE(webp.frames[i] == test::colours(frames[i])) << "frame " << i;
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"fire.webp", "frames"}));
}

INSTANTIATE_TEST_SUITE_P(Scales, Animation, testing::Values(1, 2));

// Frames that change nothing (a cleared fire is black and stays black) keep their 100 ms: the
// GIF writes them as one pixel, the WebP encoder may fold them into the frame before.
TEST(RenderOutput, FramesThatChangeNothingKeepTheirTime) {
    const ScratchFolder folder;
    const std::vector<std::string> quiet = {"--steps", "12", "--command", "clear"};
    const std::vector<test::Indices> frames = engineFrames(Seed, std::string(12, 'C'));
    ASSERT_TRUE(frames[11] == frames[12]);

    render(parsedOptions(with(quiet, {"--output", folder / "quiet.gif"})), Seed);
    const test::DecodedGif gif = test::readGif(folder / "quiet.gif");
    const std::vector<test::Indices> shown = test::compositedFrames(gif);
    ASSERT_EQ(shown.size(), frames.size());
    EXPECT_EQ(gif.frames.back().width, 1);
    EXPECT_EQ(gif.frames.back().height, 1);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(gif.frames[i].delay, 10) << "frame " << i;
        EXPECT_TRUE(shown[i] == frames[i]) << "frame " << i;
    }

    render(parsedOptions(with(quiet, {"--output", folder / "quiet.webp"})), Seed);
    const test::DecodedWebP webp = test::readWebP(folder / "quiet.webp");
    ASSERT_TRUE(webp.read);
    // Shown frame by frame, each distinct frame lasts 100 ms for each frame it stands for.
    std::size_t frame = 0;
    for (std::size_t i = 0; i < webp.frames.size(); ++i) {
        ASSERT_LT(frame, frames.size());
        EXPECT_TRUE(webp.frames[i] == test::colours(frames[frame])) << "frame " << frame;
        ASSERT_EQ(webp.durations[i] % 100, 0);
        frame += static_cast<std::size_t>(webp.durations[i] / 100);
        EXPECT_TRUE(test::colours(frames[frame - 1]) == webp.frames[i]) << "frame " << frame - 1;
    }
    EXPECT_EQ(frame, frames.size());
}

// A render that is stopped part way leaves no file behind, not even a temporary one.
class StoppedRender : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(StoppedRender, LeavesNothingBehind) {
    const ScratchFolder folder;
    std::ofstream(folder / "keep") << "x";
    int steps = 0;
    RenderObserver observer;
    observer.stepDone = [&](std::uint64_t done, std::uint64_t) { steps = static_cast<int>(done); };
    observer.stopRequested = [&] { return steps == 5; };
    const RenderOptions options = parsedOptions({GetParam()[0], folder / GetParam()[1]});
    EXPECT_THROW(render(options, Seed, observer), RenderInterrupted);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"keep"});
}

INSTANTIATE_TEST_SUITE_P(Outputs, StoppedRender,
                         testing::Values(std::vector<std::string>{"--output", "fire.png"},
                                         std::vector<std::string>{"--output", "fire.gif"},
                                         std::vector<std::string>{"--output", "fire.webp"},
                                         std::vector<std::string>{"--frames", "frames"},
                                         std::vector<std::string>{"--frames", "."}));

// Starts the renderer on a long GIF in `folder` and waits until its temporary file is there, so
// that what comes next comes while the render runs.
pid_t startLongRender(const ScratchFolder& folder) {
    const std::vector<std::string> before = folder.names();
    const pid_t child = ::fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet < 0 || ::dup2(quiet, STDERR_FILENO) < 0 || ::chdir(folder.path().c_str()) != 0) {
            ::_exit(127);
        }
        ::execl(PYRELUX_RENDER_PROGRAM, PYRELUX_RENDER_PROGRAM, "--seed", "1", "--steps",
                "10000000", "--output", "long.gif", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (child > 0 && folder.names() == before) {
        if (::waitpid(child, &status, WNOHANG) != 0) {
            ADD_FAILURE() << "the renderer ended early";
            return -1;
        }
        ::usleep(1000);
    }
    return child;
}

// Every signal that asks the program to end (an interrupt, a closed terminal, Ctrl-\, a closed
// pipe) removes the unfinished output.
class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, RemovesTheUnfinishedOutput) {
    const ScratchFolder folder;
    const pid_t child = startLongRender(folder);
    ASSERT_GT(child, 0);
    ::kill(child, GetParam());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + GetParam());
    EXPECT_TRUE(folder.names().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE),
                         [](const testing::TestParamInfo<int>& signal) {
                             return std::string(sigabbrev_np(signal.param));
                         });

// A killed run cannot clean up: its temporary file stays, named for that run alone, and the next
// run writes its own output beside it.
TEST(RenderProgram, AKilledRunsTemporaryFileDoesNotDisturbTheNext) {
    const ScratchFolder folder;
    const pid_t child = startLongRender(folder);
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::vector<std::string> left = folder.names();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".long.gif.tmp-")) << left[0];

    const test::ProgramRun run =
        test::runRenderer({"--seed", "1", "--steps", "3", "--output", "long.gif"}, folder.path());
    EXPECT_EQ(run.status, ExitSuccess) << run.err;
    EXPECT_EQ(test::readGif(folder / "long.gif").frames.size(), 4u);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{left[0], "long.gif"}));
}

// A write that fails is reported with its cause and leaves nothing behind. A file size limit makes
// the first frame's write fail ("File too large") as a full disk would, without privileges.
struct FailedWrite {
    std::vector<std::string> output;
    std::string message;
};

void PrintTo(const FailedWrite& write, std::ostream* out) {
    *out << write.output[0] << ' ' << write.output[1];
}

class FailedWrites : public testing::TestWithParam<FailedWrite> {};

TEST_P(FailedWrites, SayWhyAndLeaveNothingBehind) {
    const ScratchFolder folder;
    std::ofstream(folder / "keep") << "x";
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{512, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const test::ProgramRun run =
        test::runRenderer(with({"--seed", "1", "--steps", "5"}, GetParam().output), folder.path());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_EQ(run.status, ExitUsage);
    EXPECT_EQ(test::lastLine(run.err), "pyrelux-render: " + GetParam().message);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"keep"});
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FailedWrites,
    testing::Values(
        FailedWrite{{"--output", "fire.png"}, "cannot write 'fire.png': File too large"},
        FailedWrite{{"--output", "fire.gif"}, "cannot write 'fire.gif': File too large"},
        FailedWrite{{"--frames", "frames"},
                    "cannot write 'frames/frame-00000.png': File too large"}));

// The same stream on a full disk, which /dev/full is for every write.
TEST(OutputStream, AFullDiskIsNamedAsTheCause) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    OutputStream file(full, "full.png");
    BmpInfo header;
    MakePalette(header);
    EXPECT_FALSE(writePalettePng(file.stream(), Dots{}, header));
    try {
        file.close();
        ADD_FAILURE() << "no failure";
    } catch (const OutputError& error) {
        EXPECT_STREQ(error.what(), "cannot write 'full.png': No space left on device");
    }
}

}  // namespace
}  // namespace pyrelux

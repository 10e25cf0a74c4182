/*
 * Renders short runs into scratch folders, decodes what was written and compares it with the
 * frames the engine gives for the same seed and commands. Most runs call render() in this process;
 * those about signals, kills and write limits start the program itself. Besides the pixels, the
 * tests compare the folder's list of names, which includes hidden ones, so a forgotten temporary
 * file fails them. The later tests end a run early, by a stop request, a signal or a failing
 * write, and check what stays behind.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FrameSink.h"
#include "OutputFiles.h"
#include "PngWriter.h"
#include "RenderErrors.h"
#include "RenderOptions.h"
#include "RenderTestSupport.h"
#include "Renderer.h"

namespace pyrelux {
namespace {

using test::engineFrames;
using test::parsedOptions;
using test::ScratchFolder;

// Passed both to the render and to engineFrames, which give equal frames only from the same seed.
constexpr std::uint64_t Seed = 2024;

// The commands the schedule "more:12,water:3,none" gives 20 steps.
const std::string Commands = std::string(12, ' ') + "WWW" + std::string(5, '.');
// Must stay in step with Commands above: 12 + 3 commands are counted and the last entry fills the
// remaining 5. The run has 21 frames, because the reset frame comes before the first step.
const std::vector<std::string> Run20Steps = {"--steps", "20", "--command", "more:12,water:3,none"};

// The first list is taken by value, so a shared one such as Run20Steps is extended as a copy and
// stays as it is.
std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Fits unscaled pictures only, since the size is fixed. A failed ASSERT here leaves this helper
// but not the calling test, which goes on to its next check.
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
    // A temporary file left beside the picture would appear here as a second name.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"fire.png"});
}

TEST(RenderOutput, NoStepsGiveTheResetFrame) {
    const ScratchFolder folder;
    render(parsedOptions({"--steps", "0", "--output", folder / "reset.png"}), Seed);
    // An empty command string takes no step, so the engine's list starts and ends with the reset
    // frame.
    expectFirePng(folder / "reset.png", engineFrames(Seed, "").front());
}

TEST(RenderOutput, FramesFolderHoldsEveryPresentedFrame) {
    const ScratchFolder folder;
    // Neither new nor new/frames exists yet; the render has to make both.
    render(parsedOptions(with(Run20Steps, {"--frames", folder / "new/frames"})), Seed);
    const std::vector<test::Indices> frames = engineFrames(Seed, Commands);
    std::vector<std::string> expectedNames;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The second argument is the index of the last frame, 20 here, which decides how many
        // digits the names get.
        expectedNames.push_back(frameFileName(i, frames.size() - 1));
        expectFirePng(folder / ("new/frames/" + expectedNames.back()), frames[i]);
    }
    EXPECT_EQ(expectedNames.front(), "frame-00000.png");
    EXPECT_EQ(expectedNames.back(), "frame-00020.png");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "new/frames")) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order. The numbers are padded to equal width, so
    // sorting the names as text also sorts them by frame.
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
    // Two steps write frames 0 to 2, so the old file with number 1 must have been replaced by the
    // frame after the first step.
    expectFirePng(folder / "frame-00001.png", engineFrames(Seed, "..")[1]);
}

// What a folder holds, hidden names included: each name with its file's bytes, or "<folder>".
using FolderContents = std::map<std::string, std::string>;
// A file with exactly this text would be mistaken for a folder, so no case may use it as file
// contents.
const std::string IsFolder = "<folder>";

// The folder must exist already. Each stream is a temporary that closes at the end of its
// statement, so the bytes are in the file before a render starts.
void makeContents(const std::filesystem::path& folder, const FolderContents& contents) {
    for (const auto& [name, bytes] : contents) {
        if (bytes == IsFolder) {
            std::filesystem::create_directory(folder / name);
        } else {
            std::ofstream(folder / name, std::ios::binary) << bytes;
        }
    }
}

// Looks one level deep: a subfolder is recorded as present, but what it holds is not compared.
FolderContents contentsOf(const std::filesystem::path& folder) {
    FolderContents contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ostringstream bytes;
        if (entry.is_directory()) {
            bytes << IsFolder;
        } else {
            // For an empty file the insertion sets the stream's fail bit, yet the collected text
            // is still empty, which is the right answer.
            bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
        }
        contents[entry.path().filename().string()] = bytes.str();
    }
    return contents;
}

// Frames into a folder that exists: afterwards it holds this run's frames and the user's other
// files, and no frame of an earlier run; or, when the run fails, it is as it was.
struct ExistingFolder {
    // Shown through PrintTo when a case fails, so it may hold spaces, which a GoogleTest test name
    // may not.
    const char* name;
    FolderContents before;
    std::uint64_t steps;
    std::string failure;   // the message after the folder's name, empty when the run succeeds
    FolderContents after;  // besides this run's frames, when it succeeds
};

void PrintTo(const ExistingFolder& folder, std::ostream* out) {
    *out << folder.name;
}

class FramesIntoAnExistingFolder : public testing::TestWithParam<ExistingFolder> {};

TEST_P(FramesIntoAnExistingFolder, HoldsExactlyThisRunsFramesOrIsAsItWas) {
    const ExistingFolder& run = GetParam();
    const ScratchFolder folder;
    const std::string target = folder / "frames";
    std::filesystem::create_directory(target);
    makeContents(target, run.before);
    const RenderOptions options =
        parsedOptions({"--steps", std::to_string(run.steps), "--frames", target});
    // A case with a failure text expects an exception and an unchanged folder, and ends in this
    // branch without looking at its after field.
    if (!run.failure.empty()) {
        try {
            render(options, Seed);
            ADD_FAILURE() << "the render succeeded";
        } catch (const OutputError& error) {
            // The quote opened here is closed inside the failure text, giving for example cannot
            // write 'DIR/frame-00003.png': Is a directory.
            EXPECT_EQ(error.what(), "cannot write '" + target + "/" + run.failure);
        }
        EXPECT_EQ(contentsOf(target), run.before);
        return;
    }
    render(options, Seed);
    // Frames are entered with empty bytes on both sides, so this comparison is about which names
    // exist and about the other files' bytes. The pictures themselves are checked by
    // expectFirePng.
    FolderContents expected = run.after;
    for (std::uint64_t frame = 0; frame <= run.steps; ++frame) {
        expected[frameFileName(frame, run.steps)] = "";
    }
    FolderContents after = contentsOf(target);
    const std::vector<test::Indices> frames = engineFrames(Seed, std::string(run.steps, '.'));
    for (std::uint64_t frame = 0; frame <= run.steps; ++frame) {
        const std::string name = frameFileName(frame, run.steps);
        expectFirePng(target + "/" + name, frames[frame]);
        // Indexing adds a name that is missing, so a frame that was not written is noticed by
        // expectFirePng, not by the comparison of the maps.
        after[name] = "";
    }
    EXPECT_EQ(after, expected);
}

// Two steps write numbers 0 to 2, so in the first case 3, 5 and the six-digit 000004 are left from
// a longer run and must go. In the second, too few digits, a suffix, a capital or a letter keeps a
// file, and the folder numbered 7 is in nobody's way. In the third, five steps need number 3,
// where a folder stands, so even the old frame 9 has to survive.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramesIntoAnExistingFolder,
    testing::Values(ExistingFolder{"the frames of a longer earlier run go",
                                   {{"frame-00000.png", "old"},
                                    {"frame-00003.png", "old"},
                                    {"frame-00005.png", "old"},
                                    {"frame-000004.png", "old"},
                                    {"notes.txt", "mine"}},
                                   2,
                                   "",
                                   {{"notes.txt", "mine"}}},
                    ExistingFolder{"what only looks like a frame stays",
                                   {{"frame-1.png", "mine"},
                                    {"frame-00007.png.bak", "mine"},
                                    {"Frame-00007.png", "mine"},
                                    {"frame-0000x.png", "mine"},
                                    {"frame-00007.png", IsFolder}},
                                   2,
                                   "",
                                   {{"frame-1.png", "mine"},
                                    {"frame-00007.png.bak", "mine"},
                                    {"Frame-00007.png", "mine"},
                                    {"frame-0000x.png", "mine"},
                                    {"frame-00007.png", IsFolder}}},
                    ExistingFolder{
                        "a folder in a frame's place fails the run before anything moves",
                        {{"frame-00001.png", "old"},
                         {"frame-00003.png", IsFolder},
                         {"frame-00009.png", "old"},
                         {"notes.txt", "mine"}},
                        5,
                        "frame-00003.png': Is a directory",
                        {}}));

// A move that fails part way through the commit: whichever it is, every move made before it is
// undone and the folder is as it was.
TEST(StagedDirectory, AFailedMoveUndoesTheMovesBeforeIt) {
    const FolderContents before = {{"frame-00000.png", "old 0"},
                                   {"frame-00001.png", "old 1"},
                                   {"frame-00007.png", "old 7"},
                                   {"notes.txt", "mine"}};
    // One earlier frame moved aside, two replaced frames moved aside, three new frames moved in.
    constexpr int Moves = 6;
    constexpr std::array<std::uint8_t, 3> New{'n', 'e', 'w'};
    // Rounds 1 to 6 fail one move each. Round 7 asks for a failure that is not reached, so it
    // shows that the commit succeeds and makes no more than six moves.
    for (int failing = 1; failing <= Moves + 1; ++failing) {
        SCOPED_TRACE("move " + std::to_string(failing) + " fails");
        const ScratchFolder folder;
        makeContents(folder.path(), before);
        int moves = 0;
        bool committed = false;
        {
            // The function stands in for rename and counts its calls. The count equals failing
            // just once, so the later calls that undo the earlier moves go through. It sets errno
            // as rename does, because the error message is made from it. The enclosing block
            // destroys the staging object before the folder is read, so its clean-up is part of
            // what is checked.
            StagedDirectory staged(folder.path().string(), [&](const char* from, const char* to) {
                if (++moves == failing) {
                    errno = EIO;
                    return -1;
                }
                return ::rename(from, to);
            });
            for (const char* name : {"frame-00000.png", "frame-00001.png", "frame-00002.png"}) {
                OutputFile file = staged.createFile(name);
                file.write(std::span<const std::uint8_t>(New));
                // Each new file is closed before the commit moves it into place.
                file.close();
            }
            try {
                staged.commit();
                committed = true;
            } catch (const OutputError& error) {
                // The search skips the quoted path and compares the cause alone. Were the
                // separator missing, strstr would return null, which the comparison reports as a
                // failure.
                EXPECT_STREQ(std::strstr(error.what(), "': "), "': Input/output error")
                    << error.what();
            }
        }
        EXPECT_EQ(committed, failing > Moves);
        // A full commit also removes frame 7, which belongs to a longer earlier run, and leaves
        // the notes.
        const FolderContents committedContents = {{"frame-00000.png", "new"},
                                                  {"frame-00001.png", "new"},
                                                  {"frame-00002.png", "new"},
                                                  {"notes.txt", "mine"}};
        EXPECT_EQ(contentsOf(folder.path()), committed ? committedContents : before);
    }
}

// A new frames folder, and the parent folders made for it, get the mode of any new folder, as
// an output file gets that of any new file.
TEST(RenderOutput, NewFoldersAndFilesGetTheModesTheUmaskLeaves) {
    const ScratchFolder folder;
    // The umask belongs to the whole process, so it is put back before the checks and does not
    // reach later tests.
    const mode_t previous = ::umask(027);
    render(parsedOptions({"--steps", "1", "--frames", folder / "new/frames"}), Seed);
    render(parsedOptions({"--steps", "1", "--output", folder / "fire.png"}), Seed);
    ::umask(previous);
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value. The mask
    // drops the file type and keeps the permission bits.
    const auto modeOf = [&](const std::string& name) {
        struct stat status {};
        EXPECT_EQ(::stat((folder / name).c_str(), &status), 0) << name;
        return status.st_mode & 07777;
    };
    // New folders start from 0777 and new files from 0666; taking away 027 leaves 0750 and 0640.
    EXPECT_EQ(modeOf("new"), 0750u);
    EXPECT_EQ(modeOf("new/frames"), 0750u);
    EXPECT_EQ(modeOf("new/frames/frame-00001.png"), 0640u);
    EXPECT_EQ(modeOf("fire.png"), 0640u);
}

TEST(RenderOutput, FrameNumbersWidenBeyondFiveDigits) {
    // The width follows the last frame's number, not the frame's own: 99999 fits five digits,
    // 100000 needs six, so frame 7 gains a zero and a run's names keep one length.
    EXPECT_EQ(frameFileName(7, 99'999), "frame-00007.png");
    EXPECT_EQ(frameFileName(7, 100'000), "frame-000007.png");
    EXPECT_EQ(frameFileName(100'000, 100'000), "frame-100000.png");
}

// The animations of a run show, frame for frame, what --frames writes for the same run at the
// same scale, which is the engine's frames with each cell an N x N block.
class Animation : public testing::TestWithParam<int> {
protected:
    // Checks the PNG frames against the engine first and then keeps them as the reference for the
    // animations. A failed ASSERT in SetUp makes GoogleTest skip the test body, so no animation is
    // compared with a bad reference.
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

    // GetParam() is already valid while the fixture is built, so these members can be initialised
    // from it before SetUp uses them.
    const int scale = GetParam();
    const ScratchFolder folder;
    std::vector<test::Indices> frames;
    const std::vector<std::string> arguments =
        with(Run20Steps, {"--scale", std::to_string(GetParam())});
};

TEST_P(Animation, GifCompositesToTheColoursOfEveryFrameWithTheColourTableAsGlobalPalette) {
    render(parsedOptions(with(arguments, {"--output", folder / "fire.gif"})), Seed);
    EXPECT_EQ(test::strictLzwProblem(folder / "fire.gif"), "");
    const test::DecodedGif gif = test::readGif(folder / "fire.gif");
    ASSERT_TRUE(gif.read);
    EXPECT_EQ(gif.width, SurfaceWidth * scale);
    EXPECT_EQ(gif.height, SurfaceHeight * scale);
    EXPECT_EQ(gif.globalPalette, test::fireColourTable());
    EXPECT_TRUE(gif.loopsForever);
    ASSERT_EQ(gif.frames.size(), frames.size());
    for (const test::DecodedGif::Frame& frame : gif.frames) {
        EXPECT_FALSE(frame.localPalette);
        // GIF delays count hundredths of a second, so 10 is 100 ms.
        EXPECT_EQ(frame.delay, 10);
    }
    // Flames change only the bottom rows: the later frames are smaller than the surface.
    EXPECT_LT(gif.frames.back().height, SurfaceHeight * scale);
    // A viewer shows every frame's colours exactly.
    const std::vector<test::Indices> shown = test::compositedFrames(gif);
    // Stored frames may cover just a part of the surface, so they are laid over one another before
    // being compared.
    ASSERT_EQ(shown.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Colours are compared instead of indices, so a pixel that reaches the right colour
        // through another palette entry passes.
        EXPECT_TRUE(test::colours(shown[i]) == test::colours(frames[i])) << "frame " << i;
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"fire.gif", "frames"}));
}

TEST_P(Animation, WebPDecodesToTheColoursOfEveryFrame100MsEach) {
    render(parsedOptions(with(arguments, {"--output", folder / "fire.webp"})), Seed);
    // libwebp's own checker of the container: chunk sizes, flags, frame offsets within the canvas.
    const std::string check = "webpinfo -quiet '" + (folder / "fire.webp") + "' > /dev/null";
    // The tool must be on the path: when the shell cannot find it, the result is not zero and the
    // check fails as well.
    EXPECT_EQ(std::system(check.c_str()), 0) << "webpinfo finds a fault";
    const test::DecodedWebP webp = test::readWebP(folder / "fire.webp");
    ASSERT_TRUE(webp.read);
    EXPECT_EQ(webp.width, SurfaceWidth * scale);
    EXPECT_EQ(webp.height, SurfaceHeight * scale);
    // A loop count of 0 means that the animation repeats for ever.
    EXPECT_EQ(webp.loopCount, 0);
    // The encoder may fold equal frames together; one fold in this run would make the counts
    // differ.
    ASSERT_EQ(webp.frames.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(webp.durations[i], 100) << "frame " << i;
        EXPECT_TRUE(webp.frames[i] == test::colours(frames[i])) << "frame " << i;
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"fire.webp", "frames"}));
}

// An odd scale puts the changed rectangles at odd pixels, which a WebP frame cannot start at.
INSTANTIATE_TEST_SUITE_P(Scales, Animation, testing::Values(1, 2, 3));

// Frames that change nothing (a cleared fire is black and stays black) keep their 100 ms: the
// GIF writes them as one pixel, the WebP encoder may fold them into the frame before.
TEST(RenderOutput, FramesThatChangeNothingKeepTheirTime) {
    const ScratchFolder folder;
    const std::vector<std::string> quiet = {"--steps", "12", "--command", "clear"};
    const std::vector<test::Indices> frames = engineFrames(Seed, std::string(12, 'C'));
    // The rest of the test depends on this: the last step must leave the picture unchanged.
    ASSERT_TRUE(frames[11] == frames[12]);

    render(parsedOptions(with(quiet, {"--output", folder / "quiet.gif"})), Seed);
    const test::DecodedGif gif = test::readGif(folder / "quiet.gif");
    const std::vector<test::Indices> shown = test::compositedFrames(gif);
    ASSERT_EQ(shown.size(), frames.size());
    EXPECT_EQ(gif.frames.back().width, 1);
    EXPECT_EQ(gif.frames.back().height, 1);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(gif.frames[i].delay, 10) << "frame " << i;
        EXPECT_TRUE(test::colours(shown[i]) == test::colours(frames[i])) << "frame " << i;
    }

    render(parsedOptions(with(quiet, {"--output", folder / "quiet.webp"})), Seed);
    const test::DecodedWebP webp = test::readWebP(folder / "quiet.webp");
    ASSERT_TRUE(webp.read);
    // Shown frame by frame, each distinct frame lasts 100 ms for each frame it stands for.
    std::size_t frame = 0;
    // Walks the decoded frames while frame counts the engine's frames they cover. Durations of 100
    // and 1200 ms, for example, would take it from 0 to 1 to 13, the number of frames in 12 steps.
    for (std::size_t i = 0; i < webp.frames.size(); ++i) {
        ASSERT_LT(frame, frames.size());
        EXPECT_TRUE(webp.frames[i] == test::colours(frames[frame])) << "frame " << frame;
        // Whole multiples of 100 ms are required, so the division below loses nothing.
        ASSERT_EQ(webp.durations[i] % 100, 0);
        frame += static_cast<std::size_t>(webp.durations[i] / 100);
        // After the addition, frame - 1 is the last engine frame this picture stands for, so both
        // ends of the span are compared.
        EXPECT_TRUE(test::colours(frames[frame - 1]) == webp.frames[i]) << "frame " << frame - 1;
    }
    // The durations together must account for the full run, with no time lost or added.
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
    // Both callbacks share steps: the first records progress and this one asks for a stop at
    // exactly 5. It has to be asked before the sixth step is recorded, or the run would go on to
    // its end.
    observer.stopRequested = [&] { return steps == 5; };
    const RenderOptions options = parsedOptions({GetParam()[0], folder / GetParam()[1]});
    EXPECT_THROW(render(options, Seed, observer), RenderInterrupted);
    // The unrelated file shows that the clean-up removes no more than the run's own files.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"keep"});
}

// The path new/a/b makes three folders that must all go again, while "." is the scratch folder
// itself, which must stay along with its file.
INSTANTIATE_TEST_SUITE_P(Outputs, StoppedRender,
                         testing::Values(std::vector<std::string>{"--output", "fire.png"},
                                         std::vector<std::string>{"--output", "fire.gif"},
                                         std::vector<std::string>{"--output", "fire.webp"},
                                         std::vector<std::string>{"--output", "fire.mp4"},
                                         std::vector<std::string>{"--frames", "frames"},
                                         std::vector<std::string>{"--frames", "new/a/b"},
                                         std::vector<std::string>{"--frames", "."}));

// Starts the renderer on a long GIF in `folder` and waits until its temporary file is there, so
// that what comes next comes while the render runs.
pid_t startLongRender(const ScratchFolder& folder) {
    // Any difference from this list later means that the render has created its temporary file.
    const std::vector<std::string> before = folder.names();
    const pid_t child = ::fork();
    // The child leaves by _exit when something fails, so it neither runs the test program's exit
    // handlers nor writes out its buffered output a second time.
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
    // A failed fork gives -1, which skips the loop and is returned as it is.
    while (child > 0 && folder.names() == before) {
        // With WNOHANG a result of 0 means the child still runs. Anything else ends the wait, and
        // -1 keeps the caller from signalling a process that is gone.
        if (::waitpid(child, &status, WNOHANG) != 0) {
            ADD_FAILURE() << "the renderer ended early";
            return -1;
        }
        ::usleep(1000);
    }
    // The child is still running here, so the caller has to end it and wait for it.
    return child;
}

// Every signal that asks the program to end (an interrupt, a closed terminal, Ctrl-\, a closed
// pipe) removes the unfinished output.
class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, RemovesTheUnfinishedOutput) {
    const ScratchFolder folder;
    const pid_t child = startLongRender(folder);
    // Needed before the kill: a process number of -1 would send the signal to every process this
    // user may signal.
    ASSERT_GT(child, 0);
    ::kill(child, GetParam());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The program has to catch the signal and exit by itself, since a death by the signal would
    // leave no chance to remove the file.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // Follows the shell's convention: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
    EXPECT_EQ(WEXITSTATUS(status), 128 + GetParam());
    EXPECT_TRUE(folder.names().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE),
                         [](const testing::TestParamInfo<int>& signal) {
                             // Gives the name without its prefix, such as INT, which is a valid
                             // test name suffix.
                             return std::string(sigabbrev_np(signal.param));
                         });

// A killed run cannot clean up: its temporary file stays, named for that run alone, and the next
// run writes its own output beside it.
TEST(RenderProgram, AKilledRunsTemporaryFileDoesNotDisturbTheNext) {
    const ScratchFolder folder;
    const pid_t child = startLongRender(folder);
    ASSERT_GT(child, 0);
    ::kill(child, SIGKILL);
    // Once the child has been waited for it can no longer change the folder, so the list taken
    // next is final.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::vector<std::string> left = folder.names();
    ASSERT_EQ(left.size(), 1u);
    // The part after the dash differs from run to run, so only the beginning is compared.
    EXPECT_TRUE(left[0].starts_with(".long.gif.tmp-")) << left[0];

    const test::ProgramRun run =
        test::runRenderer({"--seed", "1", "--steps", "3", "--output", "long.gif"}, folder.path());
    EXPECT_EQ(run.status, ExitSuccess) << run.err;
    // Three steps and the reset frame make four.
    EXPECT_EQ(test::readGif(folder / "long.gif").frames.size(), 4u);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{left[0], "long.gif"}));
}

// A write that fails is reported with its cause and leaves nothing behind. A file size limit makes
// the first frame's write fail ("File too large") as a full disk would, without privileges.
struct FailedWrite {
    // Holds exactly an option and its value, which PrintTo reads by position.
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
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    const rlimit small{512, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The program inherits the limit from this process, which takes its old limit back right after
    // the run, before anything is checked.
    const test::ProgramRun run = test::runRenderer(
        with({"--seed", "1", "--steps", "100"}, GetParam().output), folder.path());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Passing the limit also raises SIGXFSZ, whose default action kills the process, so this
    // status shows that the program lived to report the error.
    EXPECT_EQ(run.status, ExitUsage);
    // Only the last line counts, as others may come before it on stderr.
    EXPECT_EQ(test::lastLine(run.err), "pyrelux-render: " + GetParam().message);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"keep"});
}

// The messages name the path the user gave, not a temporary one, and for a folder the first frame
// in it.
INSTANTIATE_TEST_SUITE_P(
    Outputs, FailedWrites,
    testing::Values(
        FailedWrite{{"--output", "fire.png"}, "cannot write 'fire.png': File too large"},
        FailedWrite{{"--output", "fire.gif"}, "cannot write 'fire.gif': File too large"},
        FailedWrite{{"--output", "fire.webp"}, "cannot write 'fire.webp': File too large"},
        FailedWrite{{"--output", "fire.mp4"}, "cannot write 'fire.mp4': File too large"},
        FailedWrite{{"--frames", "frames"},
                    "cannot write 'frames/frame-00000.png': File too large"},
        // The folders made for the frames go too.
        FailedWrite{{"--frames", "a/b/c"},
                    "cannot write 'a/b/c/frame-00000.png': File too large"}));

// The same on a full disk, which /dev/full is for every write.
TEST(OutputFile, AFullDiskIsNamedAsTheCause) {
    const OutputFile file(::open("/dev/full", O_WRONLY | O_CLOEXEC), "full.png");
    // A failed open would give -1, and the write would then fail for another cause than the one
    // tested.
    ASSERT_GE(file.descriptor(), 0);
    BmpInfo header;
    MakePalette(header);
    try {
        // The picture's content does not matter, because the device refuses whatever is written to
        // it.
        writePalettePng(file, Dots{}, header);
        ADD_FAILURE() << "no failure";
    } catch (const OutputError& error) {
        // The name comes from the second constructor argument, not from the device that was
        // opened.
        EXPECT_STREQ(error.what(), "cannot write 'full.png': No space left on device");
    }
}

}  // namespace
}  // namespace pyrelux

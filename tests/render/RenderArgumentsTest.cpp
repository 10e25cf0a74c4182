/*
 * Checks the renderer's command line from two sides. Valid argument lists are parsed in this
 * process and the resulting options are compared field by field. Bad lines go to the real program,
 * started in a scratch folder, where the exit status, the first line on stderr and the folder's
 * contents are compared. The last two tests run the program with good lines, for the help text and
 * for repeating a run from the seed it printed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RenderErrors.h"
#include "RenderOptions.h"
#include "RenderTestSupport.h"

namespace pyrelux {
namespace {

using test::parsedOptions;
using test::runRenderer;
using test::ScratchFolder;

TEST(RenderArguments, ReadsEveryOptionInBothSpellings) {
    const RenderOptions options =
        parsedOptions({"--seed", "18446744073709551615", "--steps=0", "--command", "more:3,water",
                       "--picture", "some picture.BMP", "--scale=8", "--output", "out/Fire.GIF"});
    EXPECT_EQ(options.seed, 18446744073709551615u);
    EXPECT_EQ(options.steps, 0u);
    // More is stored as a space and water as 'W'. The last entry may leave out its count, which is
    // then stored as 0.
    EXPECT_EQ(options.schedule.entries(), (std::vector<ScheduleEntry>{{' ', 3}, {'W', 0}}));
    EXPECT_EQ(options.picture, "some picture.BMP");
    // The ending is matched without regard to case, while the path itself keeps the spelling it
    // was given.
    EXPECT_EQ(options.outputKind, OutputKind::Gif);
    EXPECT_EQ(options.output, "out/Fire.GIF");
    EXPECT_EQ(options.scale, 8);
    EXPECT_FALSE(options.help);
}

TEST(RenderArguments, DefaultsAndTheOtherOutputs) {
    const RenderOptions png = parsedOptions({"--output", "a.png"});
    // Without --seed the field stays empty instead of 0, so a run given seed 0 can be told from
    // one given none.
    EXPECT_FALSE(png.seed.has_value());
    EXPECT_EQ(png.steps, 100u);
    EXPECT_EQ(png.schedule.commandAt(0), '.');
    EXPECT_EQ(png.outputKind, OutputKind::Png);
    EXPECT_FALSE(png.picture.has_value());
    EXPECT_EQ(png.scale, 1);
    EXPECT_EQ(parsedOptions({"--output", "a.WebP"}).outputKind, OutputKind::WebP);
    EXPECT_EQ(parsedOptions({"--output", "a.MP4"}).outputKind, OutputKind::Mp4);

    // After --frames the value names a folder, so its .png ending must not turn the run into a
    // single picture.
    const RenderOptions frames = parsedOptions({"--frames", "folder.png"});
    EXPECT_EQ(frames.outputKind, OutputKind::Frames);
    EXPECT_EQ(frames.output, "folder.png");

    // Help is accepted without an output, although other lines that name none are refused.
    EXPECT_TRUE(parsedOptions({"--help"}).help);
}

// One command line the program must refuse. Lines on stderr after the first are not compared.
struct BadLine {
    std::vector<std::string> arguments;
    std::string message;  // the first line on stderr
};

// GoogleTest finds this by the argument's namespace and uses it to describe a failing case. The
// quotes keep an empty argument visible, as in '--steps' ''.
void PrintTo(const BadLine& line, std::ostream* out) {
    for (const std::string& argument : line.arguments) {
        *out << "'" << argument << "' ";
    }
}

class BadArguments : public testing::TestWithParam<BadLine> {};

// The folder each bad line runs in holds a file "file" and a folder "folder.png".
TEST_P(BadArguments, ExitWithStatus2AndAMessageAndWriteNothing) {
    const ScratchFolder folder;
    std::ofstream(folder / "file") << "x";
    std::filesystem::create_directory(folder / "folder.png");

    // The program runs inside the folder, so relative paths in the table such as file/a.gif meet
    // the entries made above.
    const test::ProgramRun run = runRenderer(GetParam().arguments, folder.path());
    EXPECT_EQ(run.status, ExitUsage);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), GetParam().message);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"file", "folder.png"}));
    // The list of names covers the top level alone, so a file left inside the existing folder has
    // to be looked for separately.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "folder.png"));
}

// A std::string, so that P + "text" joins text. It must stay above NoOutput, because globals in
// one source file are initialised in the order they are defined.
const std::string P = "pyrelux-render: ";
const std::string NoOutput =
    P +
    "no output given (use --output FILE.png, --output FILE.gif, --output FILE.webp, --output "
    "FILE.mp4 or --frames DIR)";

// Numbers are tried just past their limits: 10000001 steps, scales 0 and 9, and a seed one above
// the largest 64-bit value. A minus sign counts as not a whole number, not as out of range. The
// trailing comma in more:1, leaves an empty last command. The last five rows are well formed and
// fail on the file system; they give a seed so that no seed line can precede the message.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadArguments,
    testing::Values(
        BadLine{{}, NoOutput}, BadLine{{"--seed", "1"}, NoOutput},
        BadLine{{"--colour", "red", "--output", "a.png"}, P + "unknown option '--colour'"},
        BadLine{{"-s", "1", "--output", "a.png"}, P + "unknown option '-s'"},
        BadLine{{"a.png"}, P + "unexpected argument 'a.png'"},
        BadLine{{"--output", "a.png", "--frames", "dir"},
                P + "give either --output or --frames, not both"},
        BadLine{{"--output", "a.png", "--output", "b.png"},
                P + "option '--output' is given more than once"},
        BadLine{{"--output", "a.jpg"},
                P + "the output 'a.jpg' must end in .png, .gif, .webp or .mp4"},
        BadLine{{"--output", "png"}, P + "the output 'png' must end in .png, .gif, .webp or .mp4"},
        BadLine{{"--output"}, P + "option '--output' needs a value"},
        BadLine{{"--help=yes"}, P + "option '--help' takes no value"},
        BadLine{{"--steps", "ten", "--output", "a.png"},
                P + "the number of steps must be a whole number, not 'ten'"},
        BadLine{{"--steps", "-1", "--output", "a.png"},
                P + "the number of steps must be a whole number, not '-1'"},
        BadLine{{"--steps", "", "--output", "a.png"},
                P + "the number of steps must be a whole number, not ''"},
        BadLine{{"--steps", "10000001", "--output", "a.png"},
                P + "the number of steps '10000001' is out of range (0 to 10000000)"},
        BadLine{{"--seed", "18446744073709551616", "--output", "a.png"},
                P + "the seed '18446744073709551616' is out of range (0 to 18446744073709551615)"},
        BadLine{{"--seed", "0x10", "--output", "a.png"},
                P + "the seed must be a whole number, not '0x10'"},
        BadLine{{"--scale", "0", "--output", "a.gif"},
                P + "the scale '0' is out of range (1 to 8)"},
        BadLine{{"--scale", "9", "--output", "a.webp"},
                P + "the scale '9' is out of range (1 to 8)"},
        BadLine{{"--scale", "2.5", "--frames", "frames"},
                P + "the scale must be a whole number, not '2.5'"},
        BadLine{{"--scale=-2", "--output", "a.png"},
                P + "the scale must be a whole number, not '-2'"},
        BadLine{{"--output", "a.png", "--scale"}, P + "option '--scale' needs a value"},
        BadLine{{"--command", "fire", "--output", "a.png"},
                P + "unknown command 'fire' (use none, more, water or clear)"},
        BadLine{{"--command", "More", "--output", "a.png"},
                P + "unknown command 'More' (use none, more, water or clear)"},
        BadLine{{"--command", "more:x,none", "--output", "a.png"},
                P + "the count of 'more' must be a whole number, not 'x'"},
        BadLine{{"--command", "more,none", "--output", "a.png"},
                P + "schedule entry 'more' needs a count (CMD:COUNT); only the last entry may "
                    "leave it out"},
        BadLine{{"--command", "more:1:2", "--output", "a.png"},
                P + "schedule entry 'more:1:2' has more than one ':'"},
        BadLine{{"--command", "more:1,", "--output", "a.png"},
                P + "unknown command '' (use none, more, water or clear)"},
        BadLine{{"--seed", "1", "--output", "missing/a.png"},
                P + "cannot create 'missing/a.png': No such file or directory"},
        BadLine{{"--seed", "1", "--output", "file/a.gif"},
                P + "cannot create 'file/a.gif': Not a directory"},
        BadLine{{"--seed", "1", "--output", "folder.png"},
                P + "cannot write 'folder.png': it is a folder"},
        BadLine{{"--seed", "1", "--frames", "file"},
                P + "cannot write frames into 'file': it is not a folder"},
        BadLine{{"--seed", "1", "--frames", "file/frames"},
                P + "cannot create 'file': Not a directory"}));

TEST(RenderProgram, HelpPrintsTheUsage) {
    const ScratchFolder folder;
    const test::ProgramRun run = runRenderer({"--help"}, folder.path());
    EXPECT_EQ(run.status, ExitSuccess);
    // The usage text goes to stdout and must match the function's text exactly, while stderr stays
    // empty.
    EXPECT_EQ(run.out, renderUsage());
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(folder.names().empty());
}

TEST(RenderProgram, PrintsTheClockSeedSoThatTheRunCanBeRepeated) {
    const ScratchFolder folder;
    const test::ProgramRun first =
        runRenderer({"--steps", "40", "--command", "more", "--output", "a.png"}, folder.path());
    ASSERT_EQ(first.status, ExitSuccess) << first.err;
    const std::string seedLine = "pyrelux-render: seed ";
    // The seed line must be the whole of stderr, which the cutting below relies on.
    ASSERT_TRUE(first.err.starts_with(seedLine) && first.err.ends_with("\n")) << first.err;
    // The final 1 drops the newline. With "pyrelux-render: seed 42\n", 24 characters less the 21
    // of the prefix less 1 leaves the two digits.
    const std::string seed =
        first.err.substr(seedLine.size(), first.err.size() - seedLine.size() - 1);
    ASSERT_TRUE(!seed.empty() && seed.find_first_not_of("0123456789") == std::string::npos) << seed;

    const test::ProgramRun again = runRenderer(
        {"--seed", seed, "--steps", "40", "--command", "more", "--output", "b.png"}, folder.path());
    ASSERT_EQ(again.status, ExitSuccess) << again.err;
    // A seed that was given is not printed again.
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(test::readPng(folder / "a.png").pixels, test::readPng(folder / "b.png").pixels);
}

}  // namespace
}  // namespace pyrelux

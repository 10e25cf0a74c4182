#include <gtest/gtest.h>

#include <sched.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "OutputFiles.h"
#include "RenderOptions.h"
#include "RenderTestSupport.h"
#include "Renderer.h"

namespace pyrelux {
namespace {

using test::ScratchFolder;

constexpr std::uint64_t Seed = 2024;
const std::vector<std::string> Run20Steps = {"--steps", "20", "--command", "more:12,water:3,none"};
constexpr std::size_t FrameCount = 21;

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

RenderOptions parsedOptions(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& more) {
    const std::vector<std::string> all = with(arguments, more);
    std::vector<std::string_view> views(all.begin(), all.end());
    return parseRenderArguments(views);
}

std::string readWhole(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// What ffprobe says of the file's video stream and its container, as "key=value" lines.
std::map<std::string, std::string> probe(const std::filesystem::path& file) {
    const std::string command =
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=codec_name,profile,level,pix_fmt,width,height,r_frame_rate,nb_frames,"
        "nb_read_frames,color_range,color_space,color_transfer,color_primaries:format=duration "
        "-count_frames -of default=noprint_wrappers=1 '" +
        file.string() + "'";
    std::map<std::string, std::string> facts;
    std::FILE* const output = ::popen(command.c_str(), "r");
    if (output == nullptr) {
        return facts;
    }
    char line[256];
    while (std::fgets(line, sizeof line, output) != nullptr) {
        std::string text(line);
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            facts[text.substr(0, equals)] = text.substr(equals + 1, text.find('\n') - equals - 1);
        }
    }
    ::pclose(output);
    return facts;
}

// The types of the boxes at the top level of an MP4, in file order.
std::vector<std::string> topLevelBoxes(const std::string& bytes) {
    std::vector<std::string> types;
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        std::uint64_t size = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            size = size << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        }
        types.push_back(bytes.substr(at + 4, 4));
        if (size < 8) {
            break;
        }
        at += size;
    }
    return types;
}

// A run of 20 steps at a scale, and the least PSNR each of its frames keeps against the exact
// frame. At an even scale every cell covers whole 2 x 2 blocks and keeps its colour, so only the
// coding loses; at scale 1 four cells share one chroma sample, and one-cell noise loses more.
struct Mp4Case {
    std::string name;
    std::vector<std::string> arguments;
    int scale;
    double leastPsnr;
};

void PrintTo(const Mp4Case& run, std::ostream* out) {
    *out << run.name;
}

// The MP4 of a run, beside the frames folder of the same run at the same scale.
class Mp4Video : public testing::TestWithParam<Mp4Case> {
protected:
    void SetUp() override {
        const std::vector<std::string> scaled =
            with(GetParam().arguments, {"--scale", std::to_string(scale)});
        render(parsedOptions(scaled, {"--frames", folder / "frames"}), Seed);
        for (std::size_t i = 0; i < FrameCount; ++i) {
            const test::DecodedPng png =
                test::readPng(folder / ("frames/" + frameFileName(i, FrameCount - 1)));
            ASSERT_TRUE(png.read);
            exactFrames.push_back(test::colours(png.pixels));
        }
        render(parsedOptions(scaled, {"--output", folder / "fire.mp4"}), Seed);
    }

    const int scale = GetParam().scale;
    const ScratchFolder folder;
    std::vector<std::vector<std::uint32_t>> exactFrames;
};

TEST_P(Mp4Video, IsHighProfileH264At10FramesASecondWithBt709Tags) {
    const std::map<std::string, std::string> facts = probe(folder / "fire.mp4");
    EXPECT_EQ(facts.at("codec_name"), "h264");
    EXPECT_EQ(facts.at("profile"), "High");
    EXPECT_LE(std::stoi(facts.at("level")), 41);
    EXPECT_EQ(facts.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(facts.at("width"), std::to_string(SurfaceWidth * scale));
    EXPECT_EQ(facts.at("height"), std::to_string(SurfaceHeight * scale));
    EXPECT_EQ(facts.at("r_frame_rate"), "10/1");
    EXPECT_EQ(facts.at("nb_frames"), "21");
    EXPECT_EQ(facts.at("nb_read_frames"), "21");
    EXPECT_EQ(facts.at("duration"), "2.100000");  // 21 frames of 100 ms
    EXPECT_EQ(facts.at("color_range"), "tv");
    EXPECT_EQ(facts.at("color_space"), "bt709");
    EXPECT_EQ(facts.at("color_transfer"), "bt709");
    EXPECT_EQ(facts.at("color_primaries"), "bt709");
    // The index comes before the data, so that a player starts before the file is all there.
    const std::vector<std::string> boxes = topLevelBoxes(readWhole(folder / "fire.mp4"));
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "ftyp");
    EXPECT_EQ(boxes[1], "moov");
    EXPECT_EQ(boxes.back(), "mdat");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"fire.mp4", "frames"}));
}

TEST_P(Mp4Video, EveryFrameIsCloseToTheExactFrame) {
    const test::DecodedVideo video = test::readVideo(folder / "fire.mp4");
    ASSERT_TRUE(video.read);
    EXPECT_EQ(video.width, SurfaceWidth * scale);
    EXPECT_EQ(video.height, SurfaceHeight * scale);
    ASSERT_EQ(video.frames.size(), FrameCount);
    for (std::size_t i = 0; i < FrameCount; ++i) {
        EXPECT_GE(test::psnr(video.frames[i], exactFrames[i]), GetParam().leastPsnr)
            << "frame " << i;
    }
}

// A burning picture has finer detail than the fire, which costs its frames the most.
INSTANTIATE_TEST_SUITE_P(Runs, Mp4Video,
                         testing::Values(Mp4Case{"FireAtScale1", Run20Steps, 1, 30.0},
                                         Mp4Case{"FireAtScale2", Run20Steps, 2, 40.0},
                                         Mp4Case{"FireAtScale4", Run20Steps, 4, 40.0},
                                         Mp4Case{"PictureAtScale2",
                                                 {"--steps", "20", "--picture",
                                                  PYRELUX_TEST_DATA "/pyrelux.bmp"},
                                                 2,
                                                 40.0}),
                         [](const testing::TestParamInfo<Mp4Case>& run) { return run.param.name; });

// The encoder's threads are fixed, so a run on one core writes what a run on all of them does.
TEST(Mp4Program, WritesTheSameBytesOnOneCoreAsOnAll) {
    const ScratchFolder folder;
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) {
        GTEST_SKIP() << "one core only";
    }
    std::size_t first = 0;
    while (!CPU_ISSET(first, &all)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    const std::vector<std::string> arguments = {"--seed",  "7", "--steps",  "30",
                                                "--scale", "2", "--output", "one.mp4"};
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const test::ProgramRun onOne = test::runRenderer(arguments, folder.path());
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    std::vector<std::string> onAllArguments = arguments;
    onAllArguments.back() = "all.mp4";
    const test::ProgramRun onAll = test::runRenderer(onAllArguments, folder.path());
    ASSERT_EQ(onOne.status, 0) << onOne.err;
    ASSERT_EQ(onAll.status, 0) << onAll.err;
    EXPECT_EQ(onOne.err, "");
    const std::string bytes = readWhole(folder / "one.mp4");
    EXPECT_GT(bytes.size(), 1000u);
    EXPECT_TRUE(bytes == readWhole(folder / "all.mp4"));
}

}  // namespace
}  // namespace pyrelux

/*
 * Turns the command line of the renderer into a RenderOptions, or throws ArgumentError with a
 * sentence for the user. One pass over the arguments stores each value as it comes; the output is
 * settled only after the loop, since --output and --frames can stand in any order and exclude each
 * other. The kind of a file output follows from the ending of its name.
 */
#include "RenderOptions.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>

#include "ArgumentReader.h"
#include "NumberArgument.h"
#include "RenderErrors.h"

namespace pyrelux {

namespace {

// The limits, defaults and file endings are spelled out by hand in this text, so a change to the
// parser below has to be made here as well. The text starts right after the opening bracket, so no
// blank line is printed first.
constexpr std::string_view Usage =
    R"(Usage: pyrelux-render [OPTION]... (--output FILE | --frames DIR)
Runs the Pyrelux fire without a window and writes what it shows.

  --seed N            seed of the random source (0 to 18446744073709551615); without it the
                      seed is taken from the clock and printed, so that the run can be repeated
  --steps N           number of burn steps after the reset (default 100, at most 10000000)
  --command SCHEDULE  what each step does to the heat line: none, more, water or clear, or a
                      schedule CMD:COUNT,CMD:COUNT,... whose last command runs until the steps
                      are done (its count may be left out and is ignored); default none
  --picture FILE      import the bitmap FILE after the reset, as the window's load button does;
                      the imported picture is then the first frame and the steps burn it
  --scale N           write every output N times larger (1 to 8, default 1), each surface cell
                      an N x N block; the PNG pixel values stay the palette indices
  --output FILE.png   write the last frame as an 8-bit palette PNG
  --output FILE.gif   write every frame as a looping animated GIF, 10 cs a frame
  --output FILE.webp  write every frame as a looping lossless animated WebP, 100 ms a frame
  --output FILE.mp4   write every frame as H.264 video in an MP4, 10 frames a second, for
                      sharing sites (scale 4 suits them; scales 1 to 5 stay within level 4.1)
  --frames DIR        write every frame as DIR/frame-00000.png, DIR/frame-00001.png, ...
  --help              show this text and exit

Every presented frame counts: the reset (or the imported picture) is frame 0, then one frame per
step. Pixel values are the fire's palette indices (in a GIF the lowest index of each colour),
and the palette is the fire's colour table (a WebP holds the colours themselves, an MP4 their
BT.709 video colours, close but not exact).
An output is written under a temporary name and moved into place when it is complete; a DIR
that exists then holds this run's frames and its other files, the frames of an earlier run gone.
A run that fails or is stopped by SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE leaves no file.

Exit status: 0 when the output is written, 1 when the picture cannot be imported, 2 for a bad
command line or an output that cannot be written, 3 for an internal error (out of memory).
)";

// The size is tested first because a suffix longer than the text would put the start of the
// comparison before the text's beginning. "Out.PNG" matches ".png".
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(),
                      text.end() - static_cast<std::ptrdiff_t>(suffix.size()), [](char a, char b) {
                          // std::tolower is undefined for negative values, which a plain char can
                          // have for bytes above 127, hence the casts.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// Only the name is looked at, not whether the file exists. "clip.mp4.gif" is a GIF, and a name
// without a known ending, the empty one included, is refused.
OutputKind kindOfOutputFile(const std::string& file) {
    if (endsWithNoCase(file, ".png")) {
        return OutputKind::Png;
    }
    if (endsWithNoCase(file, ".gif")) {
        return OutputKind::Gif;
    }
    if (endsWithNoCase(file, ".webp")) {
        return OutputKind::WebP;
    }
    if (endsWithNoCase(file, ".mp4")) {
        return OutputKind::Mp4;
    }
    throw ArgumentError("the output '" + file + "' must end in .png, .gif, .webp or .mp4");
}

}  // namespace

std::string_view renderUsage() {
    return Usage;
}

// An option given twice keeps its last value, as each branch simply overwrites what was stored.
// Any bad argument throws at once, so the options are returned whole or not at all.
RenderOptions parseRenderArguments(const std::vector<std::string_view>& arguments) {
    RenderOptions options;
    // Optional, so that an option given with an empty value still differs from one that was not
    // given.
    std::optional<std::string> outputFile;
    std::optional<std::string> framesDirectory;
    ArgumentReader reader(arguments, OptionDashes::Two);
    while (reader.next()) {
        const std::string& name = reader.name();
        if (name == "--help") {
            reader.refuseValue();
            // The loop goes on after --help, so a bad argument further along is still reported in
            // place of the help text.
            options.help = true;
        } else if (name == "--seed") {
            // The limit is the largest 64-bit value, 18446744073709551615, so every seed the type
            // can hold may be given.
            options.seed = parseUnsigned(reader.value(), std::numeric_limits<std::uint64_t>::max(),
                                         "the seed");
        } else if (name == "--steps") {
            options.steps = parseUnsigned(reader.value(), MaxStepCount, "the number of steps");
        } else if (name == "--command") {
            options.schedule = CommandSchedule::parse(reader.value());
        } else if (name == "--scale") {
            // Unlike the seed and the steps, the scale has a lower bound as well: 0 would leave a
            // picture without pixels.
            options.scale =
                static_cast<int>(parseUnsigned(reader.value(), 1, LargestScale, "the scale"));
        } else if (name == "--picture") {
            options.picture = std::string(reader.value());
        } else if (name == "--output") {
            outputFile = std::string(reader.value());
        } else if (name == "--frames") {
            framesDirectory = std::string(reader.value());
        } else if (name.starts_with("-")) {
            // Names that begin with a dash are reported as misspelt options, others as stray
            // arguments. This test has to follow the known names, which begin with dashes too.
            throw ArgumentError("unknown option '" + name + "'");
        } else {
            throw ArgumentError("unexpected argument '" + name + "'");
        }
    }
    // Returning before the output checks lets --help stand alone, without --output or --frames.
    if (options.help) {
        return options;
    }
    // Checked before the file's ending, so giving both is reported as such even when the --output
    // name is bad too.
    if (outputFile && framesDirectory) {
        throw ArgumentError("give either --output or --frames, not both");
    }
    if (outputFile) {
        options.outputKind = kindOfOutputFile(*outputFile);
        options.output = *outputFile;
    } else if (framesDirectory) {
        options.outputKind = OutputKind::Frames;
        options.output = *framesDirectory;
    } else {
        throw ArgumentError(
            "no output given (use --output FILE.png, --output FILE.gif, --output FILE.webp, "
            "--output FILE.mp4 or --frames DIR)");
    }
    // Catches an empty --frames value; an empty --output has already been refused for its missing
    // ending.
    if (options.output.empty()) {
        throw ArgumentError("the output name is empty");
    }
    return options;
}

}  // namespace pyrelux

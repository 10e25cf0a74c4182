/*
 * Turns the command line of the saver into a SaverOptions value and holds the text of --help. One
 * loop takes the options in order and writes each value straight into the result, so an option
 * given twice keeps its last value. The drawing target is settled only after the loop, once it is
 * known which of the two window options were given. Bad input leaves by an ArgumentError, so a
 * caller gets either complete options or none. The window id reader stands apart from the loop
 * because the screen code also uses it, for $XSCREENSAVER_WINDOW.
 */
#include "SaverOptions.h"

#include <charconv>
#include <limits>
#include <set>

#include "ArgumentError.h"
#include "ArgumentReader.h"
#include "NumberArgument.h"

namespace pyrelux {

namespace {

constexpr std::string_view Usage =
    R"(Usage: pyrelux-saver [OPTION]...
Burns the Pyrelux fire on a whole window, as a hack of xscreensaver. Every option may be written
with one dash or two.

  --root              draw on the window in $XSCREENSAVER_WINDOW, else on the root window
  --window-id ID      draw on the window ID (decimal, or hexadecimal after 0x)
                      with neither, the saver opens a window of its own (q or Escape closes it)
  --whole             draw the whole 320 x 200 surface with its palette strip, not only the
                      fire field
  --delay USECS       microseconds between two burn steps (0 to 10000000, default 100000)
  --seed N            seed of the random source; without it the seed is taken from the clock
  --command SCHEDULE  what each step does to the heat line: none, more, water or clear, or a
                      schedule CMD:COUNT,CMD:COUNT,... as pyrelux-render reads it; default more
  --picture FILE      import the bitmap FILE after the reset, as the window's load button does
  --steps N           stop after N steps and keep showing the last frame
  --help              show this text and exit

The frames are those of pyrelux-render with the same seed, command and picture. SIGTERM, SIGINT
and SIGHUP end the saver with status 0.

Exit status: 0 when ended, 1 when the picture cannot be imported or the display cannot be used,
2 for a bad command line.
)";

// The options that take no value.
const std::set<std::string_view> Switches{"--root", "--whole", "--help"};

}  // namespace

std::string_view saverUsage() {
    return Usage;
}

// The prefix picks the base and is cut off before the conversion, since std::from_chars does not
// accept "0x" itself: "0x1a" leaves "1a" in base 16 and gives 26, while "1a" stays in base 10 and
// is refused.
std::uint64_t parseWindowId(std::string_view text, std::string_view what) {
    int base = 10;
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    const std::string_view allowed = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    std::uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // A window id is 29 bits on the wire; nothing larger names a window.
    constexpr std::uint64_t LargestId = 0x1fffffff;
    // std::from_chars stops without an error at the first character that is no digit, so "12z"
    // would pass as 12 if the end were not compared too. A number too large for 64 bits comes back
    // as an error, and 0 is refused because X uses it for no window.
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string_view::npos ||
        error != std::errc{} || end != digits.data() + digits.size() || value == 0 ||
        value > LargestId) {
        throw ArgumentError(std::string(what) + " '" + std::string(text) +
                            "' is not a window id (decimal, or hexadecimal after 0x)");
    }
    return value;
}

SaverOptions parseSaverArguments(const std::vector<std::string_view>& arguments) {
    SaverOptions options;
    // These two only record that an option was seen, so that the pair is refused in whichever
    // order it comes.
    bool root = false;
    bool windowId = false;
    ArgumentReader reader(arguments, OptionDashes::OneOrTwo);
    while (reader.next()) {
        const std::string& name = reader.name();
        if (Switches.contains(name)) {
            reader.refuseValue();
        }
        if (name == "--help") {
            // Reading goes on after --help, so a bad argument behind it still throws.
            options.help = true;
        } else if (name == "--root") {
            root = true;
        } else if (name == "--whole") {
            options.area = SaverArea::Surface;
        } else if (name == "--window-id") {
            windowId = true;
            options.windowId = parseWindowId(reader.value(), "the window id");
        } else if (name == "--delay") {
            options.delay = parseUnsigned(reader.value(), LargestDelay, "the delay");
        } else if (name == "--seed") {
            options.seed = parseUnsigned(reader.value(), std::numeric_limits<std::uint64_t>::max(),
                                         "the seed");
        } else if (name == "--command") {
            options.schedule = CommandSchedule::parse(reader.value());
        } else if (name == "--picture") {
            options.picture = std::string(reader.value());
        } else if (name == "--steps") {
            // A given 0 differs from no option at all: the optional then holds 0 and the fire
            // stays at its first frame.
            options.steps = parseUnsigned(reader.value(), MaxStepCount, "the number of steps");
        } else if (name.starts_with("-")) {
            // Reached only when no known name matched, so a leading dash here means an option that
            // does not exist.
            throw ArgumentError("unknown option '" + reader.written() + "'");
        } else {
            throw ArgumentError("unexpected argument '" + reader.written() + "'");
        }
    }
    if (root && windowId) {
        throw ArgumentError("give either --root or --window-id, not both");
    }
    if (root) {
        options.target = SaverTarget::Root;
    } else if (windowId) {
        options.target = SaverTarget::WindowId;
    }
    return options;
}

}  // namespace pyrelux

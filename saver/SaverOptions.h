#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CommandSchedule.h"

// The command line of pyrelux-saver, read as xscreensaver's hacks read theirs: every option with
// one dash or two, a value after it or after "=". Reading checks everything that can be checked
// without the display and throws ArgumentError with a message for the user otherwise.

namespace pyrelux {

// Where the saver draws.
enum class SaverTarget {
    OwnWindow,  // a window of its own
    Root,       // $XSCREENSAVER_WINDOW, else the root window
    WindowId,   // the window that --window-id names
};

// What the saver draws: the cells the fire moves in, or the whole surface with its palette strip.
enum class SaverArea { Field, Surface };

inline constexpr std::uint64_t DefaultDelay = 100'000;  // microseconds: the window's tick
inline constexpr std::uint64_t LargestDelay = 10'000'000;

struct SaverOptions {
    bool help = false;
    SaverTarget target = SaverTarget::OwnWindow;
    std::uint64_t windowId = 0;  // for SaverTarget::WindowId
    SaverArea area = SaverArea::Field;
    std::uint64_t delay = DefaultDelay;
    std::optional<std::uint64_t> seed;  // none: taken from the clock
    CommandSchedule schedule = CommandSchedule::parse("more");
    std::optional<std::string> picture;
    std::optional<std::uint64_t> steps;  // none: burn until ended
};

// Reads the arguments that follow the program name.
SaverOptions parseSaverArguments(const std::vector<std::string_view>& arguments);

// Reads a window id as xscreensaver writes one: decimal, or hexadecimal after "0x". Throws
// ArgumentError naming `what`.
std::uint64_t parseWindowId(std::string_view text, std::string_view what);

// The text that --help prints.
std::string_view saverUsage();

}  // namespace pyrelux

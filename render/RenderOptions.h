#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CommandSchedule.h"

// The command line of pyrelux-render, read into the options of one render. Reading checks
// everything that can be checked without touching the file system, and throws ArgumentError
// with a message for the user otherwise.

namespace pyrelux {

enum class OutputKind { Png, Gif, WebP, Mp4, Frames };

inline constexpr int LargestScale = 8;

struct RenderOptions {
    bool help = false;
    std::optional<std::uint64_t> seed;  // none: take one from the clock
    std::uint64_t steps = 100;
    CommandSchedule schedule;
    OutputKind outputKind = OutputKind::Png;
    std::string output;                  // the file or folder as given
    std::optional<std::string> picture;  // imported after the reset, as given
    int scale = 1;                       // output pixels across each surface cell, 1..8
};

// Reads the arguments that follow the program name.
RenderOptions parseRenderArguments(const std::vector<std::string_view>& arguments);

// The text that --help prints.
std::string_view renderUsage();

}  // namespace pyrelux

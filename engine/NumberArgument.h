#pragma once

#include <cstdint>
#include <string_view>

// Reading the numbers of the command line: plain decimal digits only, so "-1", "+5", "0x10",
// "1e3" and " 7" are refused rather than read as something the user did not mean.

namespace pyrelux {

// The number that `text` spells, at most `max`. Throws ArgumentError naming `what` otherwise.
std::uint64_t parseUnsigned(std::string_view text, std::uint64_t max, std::string_view what);
// The same for a number that must also be at least `min`.
std::uint64_t parseUnsigned(std::string_view text, std::uint64_t min, std::uint64_t max,
                            std::string_view what);

}  // namespace pyrelux

/*
 * Accepts a text only if it is all digits and its value lies within the bounds, and otherwise
 * throws an error that quotes it.
 */
#include "NumberArgument.h"

#include <charconv>
#include <string>

#include "ArgumentError.h"

namespace pyrelux {

std::uint64_t parseUnsigned(std::string_view text, std::uint64_t max, std::string_view what) {
    return parseUnsigned(text, 0, max, what);
}

std::uint64_t parseUnsigned(std::string_view text, std::uint64_t min, std::uint64_t max,
                            std::string_view what) {
    const auto quoted = "'" + std::string(text) + "'";
    // Without this test 12x would be reported as out of range.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        throw ArgumentError(std::string(what) + " must be a whole number, not " + quoted);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for 64 bits leaves value at 0, which would pass a minimum of 0 if error
    // were not tested.
    if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
        throw ArgumentError(std::string(what) + " " + quoted + " is out of range (" +
                            std::to_string(min) + " to " + std::to_string(max) + ")");
    }
    return value;
}

}  // namespace pyrelux

#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Walks a command line one option at a time, for the front ends that read one: an option takes
// its value from the next argument or, written with two dashes, after "=". An option given twice
// is refused. The options' meanings are the caller's.

namespace pyrelux {

// How many dashes an option may start with: two, or (as xscreensaver's hacks read them) one too.
enum class OptionDashes { Two, OneOrTwo };

class ArgumentReader {
public:
    ArgumentReader(const std::vector<std::string_view>& arguments, OptionDashes dashes);

    // Moves to the next argument; false when there is none. Throws ArgumentError when the
    // option was given before.
    bool next();

    // The option's name with two dashes and without its "=value", and as it was written.
    const std::string& name() const { return currentName; }
    const std::string& written() const { return given; }

    // The option's value. Throws ArgumentError when there is none.
    std::string_view value();
    // Throws ArgumentError when a value was written after "=".
    void refuseValue() const;

private:
    const std::vector<std::string_view>& list;
    OptionDashes allowedDashes;
    std::size_t position = 0;
    std::string currentName;
    std::string given;
    std::optional<std::string> inlineValue;
    std::set<std::string> seen;
};

}  // namespace pyrelux

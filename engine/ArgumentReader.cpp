/*
 * Steps through the caller's argument list with one shared cursor: next() takes an argument apart,
 * and value() then returns its inline part or consumes the argument after it, so the list must
 * outlive the reader.
 */
#include "ArgumentReader.h"

#include "ArgumentError.h"

namespace pyrelux {

ArgumentReader::ArgumentReader(const std::vector<std::string_view>& arguments, OptionDashes dashes)
    : list(arguments), allowedDashes(dashes) {}

bool ArgumentReader::next() {
    if (position == list.size()) {
        return false;
    }
    const std::string_view argument = list[position++];
    given = std::string(argument);
    inlineValue.reset();
    if (allowedDashes == OptionDashes::OneOrTwo && argument.starts_with("-") &&
        !argument.starts_with("--")) {
        // The doubled dash gives both spellings one key in seen: -size 3 followed by --size=4 is
        // refused as a repeat.
        currentName = "-" + given;
    } else {
        currentName = given;
    }
    const auto equals = currentName.find('=');
    if (currentName.starts_with("--") && equals != std::string::npos) {
        inlineValue = currentName.substr(equals + 1);
        currentName.resize(equals);
        given.resize(given.find('='));
    }
    if (!seen.insert(currentName).second) {
        throw ArgumentError("option '" + given + "' is given more than once");
    }
    return true;
}

std::string_view ArgumentReader::value() {
    // The view points into inlineValue, so it is good only until next() is called again.
    if (inlineValue) {
        return *inlineValue;
    }
    if (position == list.size()) {
        throw ArgumentError("option '" + given + "' needs a value");
    }
    return list[position++];
}

void ArgumentReader::refuseValue() const {
    if (inlineValue) {
        throw ArgumentError("option '" + given + "' takes no value");
    }
}

}  // namespace pyrelux

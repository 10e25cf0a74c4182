#pragma once

#include <stdexcept>

// A bad command line: an unknown option or command, a bad number. The front ends that read one
// catch it at their edge and end with their usage status; its message is a whole sentence without
// the program's name.

namespace pyrelux {

class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace pyrelux

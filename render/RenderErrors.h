#pragma once

#include <stdexcept>
#include <string>

#include "ArgumentError.h"

// The failures of a render, each with the exit status it ends the program with. Their messages
// are whole sentences without the program name; main adds it.

namespace pyrelux {

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitPictureFailed = 1;
inline constexpr int ExitUsage = 2;
// A fault of the program itself, out of memory among them: anything else that ends a render.
inline constexpr int ExitInternalError = 3;

// An output that cannot be created, written or moved into place. The command line named it, so
// it counts as a bad argument too.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The render was asked to stop (an interrupt) before it was done.
class RenderInterrupted : public std::runtime_error {
public:
    RenderInterrupted() : std::runtime_error("interrupted; nothing was written") {}
};

}  // namespace pyrelux

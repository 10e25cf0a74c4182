/*
 * Reads the steady clock as a 64-bit count of nanoseconds since that clock's epoch.
 */
#include "RandomSource.h"

#include <chrono>

namespace pyrelux {

std::uint64_t clockSeed() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

}  // namespace pyrelux

#pragma once

#include <cstdint>

#include <pcg_random.hpp>

// The fire's random source: pcg32 with exactly uniform draws below n by Lemire's nearly
// divisionless method. Both are fixed so that one seed gives the same fire on every machine and
// compiler; the engine takes the source as a template parameter, so tests can script it.

namespace pyrelux {

inline constexpr std::uint64_t Pcg32Stream = 54;

class Pcg32Source {
public:
    void reseed(std::uint64_t seed) { generator = pcg32(seed, Pcg32Stream); }

    std::uint32_t next() { return generator(); }

    // A draw uniform over 0..n-1, for 1 <= n < 2^32.
    std::uint32_t below(std::uint32_t n) {
        std::uint64_t m = std::uint64_t{next()} * n;
        auto low = static_cast<std::uint32_t>(m);
        if (low < n) [[unlikely]] {
            const std::uint32_t threshold = (0u - n) % n;  // (2^32 - n) mod n
            while (low < threshold) {
                m = std::uint64_t{next()} * n;
                low = static_cast<std::uint32_t>(m);
            }
        }
        return static_cast<std::uint32_t>(m >> 32);
    }

private:
    pcg32 generator{0u, Pcg32Stream};
};

// A seed from a steady high-resolution clock, for "reseed from the clock".
std::uint64_t clockSeed();

}  // namespace pyrelux

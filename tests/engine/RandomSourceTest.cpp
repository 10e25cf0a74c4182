/*
 * Fixes the exact output of the seeded generator, raw and reduced to a bound, so that a change to
 * its arithmetic or seeding shows up as a different sequence.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RandomSource.h"

namespace pyrelux {
namespace {

// A bound of 0 selects raw 32-bit outputs through next(). The source is local, so each call starts
// afresh from its seed.
std::vector<std::uint32_t> draws(std::uint64_t seed, std::uint32_t bound, int count) {
    Pcg32Source source;
    source.reseed(seed);
    std::vector<std::uint32_t> draws;
    for (int i = 0; i < count; ++i) {
        draws.push_back(bound == 0 ? source.next() : source.below(bound));
    }
    return draws;
}

TEST(Pcg32Source, KnownOutputsForSeed42) {
    EXPECT_EQ(draws(42, 0, 6), (std::vector<std::uint32_t>{0xa15c02b7, 0x7b47f409, 0xba1d3330,
                                                           0x83d2f293, 0xbfa4784b, 0xcbed606e}));
}

// A draw is the high word of output times bound: 0xa15c02b7 * 10 / 2^32 is about 6.3, which gives
// 6.
TEST(Pcg32Source, BelowIsLemiresMethod) {
    EXPECT_EQ(draws(42, 10, 8), (std::vector<std::uint32_t>{6, 4, 7, 5, 7, 7, 7, 5}));
    // A bound just above 3 * 2^30 rejects about a quarter of the raw outputs.
    EXPECT_EQ(draws(7, 0xC0000001u, 8),
              (std::vector<std::uint32_t>{2067762002, 1361436621, 321442749, 2330012610, 1579874099,
                                          2624346155, 2462367460, 1771220201}));
}

TEST(Pcg32Source, ReseedRestartsTheSequence) {
    Pcg32Source source;
    source.reseed(42);
    source.next();
    source.reseed(42);
    EXPECT_EQ(source.next(), 0xa15c02b7u);
}

}  // namespace
}  // namespace pyrelux

#include "GifLzwEncoder.h"

#include <algorithm>
#include <cstring>

namespace pyrelux {

namespace {

constexpr std::size_t BlockSize = 255;
constexpr std::uint32_t LargestWidth = 12;
constexpr std::uint32_t CodeLimit = 1u << LargestWidth;
constexpr std::uint32_t SlotMask = (1u << GifLzwEncoder::TableBits) - 1;

// A string's first slot is its prefix code mixed with a fixed random number for its pixel: the
// number is known before the prefix is, so the look-up waits for one exclusive or only. Codes are
// below 4096, so the mix spreads them over the whole table.
constexpr auto PixelHash = [] {
    std::array<std::uint32_t, 256> hash{};
    std::uint32_t state = 12345;
    for (std::uint32_t& value : hash) {
        state = state * 1664525u + 1013904223u;  // a plain linear congruential sequence
        value = state >> 8 & SlotMask;
    }
    return hash;
}();

// All ones when `value` is not 0, else 0, by arithmetic: a comparison would let the compiler
// branch.
std::uint32_t maskIfNonZero(std::uint32_t value) {
    return static_cast<std::uint32_t>(0 - ((std::uint64_t{value} + 0xFFFFFFFFu) >> 32));
}

// Walks on from a slot that holds another string to the string's own slot or an empty one.
[[gnu::noinline]] std::uint32_t probeOnward(const std::uint32_t* table, std::uint32_t tag,
                                            std::uint32_t slot) {
    do {
        slot = (slot + 1) & SlotMask;
    } while (table[slot] != 0 && table[slot] >> 12 != tag);
    return slot;
}

}  // namespace

void GifLzwEncoder::encode(const std::uint8_t* pixels, std::size_t count, int minimumCodeSize,
                           std::vector<std::uint8_t>& blocks) {
    listCodes(pixels, count, 1u << minimumCodeSize);
    packCodes(minimumCodeSize, blocks);
}

// Each pixel extends the string so far (`prefix`) if the dictionary knows the longer one; if not,
// the prefix is listed, the longer string takes the next code and the pixel starts a string of its
// own. Whether a string is known is as unpredictable as the fire, so that step is arithmetic,
// without a branch; the loop branches only where a slot holds another string.
void GifLzwEncoder::listCodes(const std::uint8_t* pixels, std::size_t count,
                              std::uint32_t clearCode) {
    const std::uint32_t firstCode = clearCode + 2;
    codes.resize(count + count / 64 + 2);  // a code per pixel at most, and the clears
    std::uint16_t* listed = codes.data();
    if (count == 0) {
        codes.clear();
        return;
    }
    std::uint32_t* const table = slots.data();
    std::uint32_t prefix = pixels[0];
    std::uint32_t nextCode = firstCode;
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint32_t pixel = pixels[i];
        const std::uint32_t tag = (prefix << 8 | pixel) + 1;
        std::uint32_t slot = prefix ^ PixelHash[pixel];
        std::uint32_t entry = table[slot];
        if ((((entry >> 12) ^ tag) & maskIfNonZero(entry)) != 0) [[unlikely]] {
            slot = probeOnward(table, tag, slot);
            entry = table[slot];
        }
        const std::uint32_t miss = entry == 0;
        *listed = static_cast<std::uint16_t>(prefix);
        listed += miss;
        table[slot] = entry | ((tag << 12 | nextCode) & (0u - miss));
        slotOfCode[nextCode] = static_cast<std::uint16_t>(slot);
        nextCode += miss;
        // The slot is the string's own or empty: the next prefix waits for the load alone.
        prefix = miss != 0 ? pixel : entry & (CodeLimit - 1);
        // Code 4095 is taken: the next code of 12 bits would be the last, so the dictionary is
        // cleared here, as a decoder expects it at 12 bits.
        if (nextCode == CodeLimit) [[unlikely]] {
            *listed++ = static_cast<std::uint16_t>(clearCode);
            forget(firstCode, nextCode);
            nextCode = firstCode;
        }
    }
    *listed++ = static_cast<std::uint16_t>(prefix);
    codes.resize(static_cast<std::size_t>(listed - codes.data()));
    forget(firstCode, nextCode);
}

// Empties the slots of the codes given out, which leaves the table empty.
void GifLzwEncoder::forget(std::uint32_t firstCode, std::uint32_t nextCode) {
    for (std::uint32_t code = firstCode; code < nextCode; ++code) {
        slots[slotOfCode[code]] = 0;
    }
}

// Every code is followed by the string a decoder adds for it, which widens the next code once
// the next free one no longer fits; a clear starts again at the first width, and a full
// dictionary stays at 12 bits.
void GifLzwEncoder::packCodes(int minimumCodeSize, std::vector<std::uint8_t>& blocks) {
    const std::uint32_t clearCode = 1u << minimumCodeSize;
    const auto firstWidth = static_cast<std::uint32_t>(minimumCodeSize) + 1;
    // Each code is stored as eight bytes of which only the finished ones count.
    stream.resize(codes.size() * 2 + 16);
    std::uint8_t* out = stream.data();
    std::uint64_t bits = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t width = firstWidth;
    const auto put = [&](std::uint32_t code) {
        bits |= std::uint64_t{code} << bitCount;
        bitCount += width;
        std::memcpy(out, &bits, sizeof bits);
        out += bitCount / 8;
        bits >>= bitCount & ~7u;
        bitCount &= 7;
    };
    put(clearCode);
    std::uint32_t decoderNext = clearCode + 2;
    for (const std::uint32_t code : codes) {
        put(code);
        if (code == clearCode) {
            width = firstWidth;
            decoderNext = clearCode + 2;
        } else if (++decoderNext > 1u << width && width < LargestWidth) {
            ++width;
        }
    }
    put(clearCode + 1);
    if (bitCount > 0) {
        ++out;
    }

    const auto streamSize = static_cast<std::size_t>(out - stream.data());
    blocks.resize(streamSize + streamSize / BlockSize + 1);
    std::size_t at = 0;
    for (std::size_t from = 0; from < streamSize; from += BlockSize) {
        const std::size_t length = std::min(BlockSize, streamSize - from);
        blocks[at++] = static_cast<std::uint8_t>(length);
        std::memcpy(blocks.data() + at, stream.data() + from, length);
        at += length;
    }
    blocks.resize(at);
}

}  // namespace pyrelux

#include "GifLzwEncoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pyrelux {

namespace {

constexpr std::size_t BlockSize = 255;
constexpr std::uint32_t LargestWidth = 12;
constexpr std::uint32_t SlotMask = (1u << 14) - 1;

// All ones when `value` is not 0, else 0, by arithmetic: a comparison would let the compiler
// branch, and whether a string is known is as unpredictable as the fire.
inline std::uint32_t maskIfNonZero(std::uint32_t value) {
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

// A string's first slot is its prefix code mixed with a fixed random number for its pixel: one
// exclusive or after the code is known, where a multiplying hash would keep each pixel waiting
// for the multiplication. Codes are below 4096, so the mix spreads them over the whole table.
constexpr auto PixelHash = [] {
    std::array<std::uint32_t, 256> hash{};
    std::uint32_t state = 12345;
    for (std::uint32_t& value : hash) {
        state = state * 1664525u + 1013904223u;  // a plain linear congruential sequence
        value = state >> 8 & SlotMask;
    }
    return hash;
}();

}  // namespace

void GifLzwEncoder::encode(const std::uint8_t* pixels, std::size_t count, int minimumCodeSize,
                           std::vector<std::uint8_t>& blocks, std::uint32_t lastCode) {
    const std::uint32_t clearCode = 1u << minimumCodeSize;
    const std::uint32_t firstCode = clearCode + 2;
    const auto firstWidth = static_cast<std::uint32_t>(minimumCodeSize) + 1;
    // Every pixel adds at most one 12-bit code, every clear one more; a code is written as eight
    // bytes of which only the finished ones count.
    stream.resize(count * 2 + 64);
    std::uint8_t* out = stream.data();
    std::uint64_t bits = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t width = firstWidth;
    const auto put = [&](std::uint32_t code, std::uint32_t codeWidth) {
        bits |= std::uint64_t{code} << bitCount;
        bitCount += codeWidth;
        std::memcpy(out, &bits, sizeof bits);
        out += bitCount / 8;
        bits >>= bitCount & ~7u;
        bitCount &= 7;
    };
    const auto forget = [&](Dictionary& dictionary, std::uint32_t nextCode) {
        for (std::uint32_t code = firstCode; code < nextCode; ++code) {
            dictionary.slots[dictionary.slotOfCode[code]] = 0;
        }
    };

    // Codes the next pixel of a half: its string so far (`prefix`) grows by the pixel if the
    // dictionary knows the longer one; if not, the prefix is listed, the longer string takes the
    // next code and the pixel starts a string of its own.
    const auto codePixel = [&](Dictionary& dictionary, const std::uint8_t*& pixel,
                               std::uint16_t*& listed, std::uint32_t& prefix,
                               std::uint32_t& nextCode) {
        std::uint32_t* const slots = dictionary.slots.data();
        const std::uint32_t value = *pixel++;
        const std::uint32_t tag = (prefix << 8 | value) + 1;
        std::uint32_t slot = prefix ^ PixelHash[value];
        std::uint32_t entry = slots[slot];
        // Another string in the slot is rare: only then is there a branch.
        if ((((entry >> 12) ^ tag) & maskIfNonZero(entry)) != 0) [[unlikely]] {
            slot = probeOnward(slots, tag, slot);
            entry = slots[slot];
        }
        const std::uint32_t miss = entry == 0;
        *listed = static_cast<std::uint16_t>(prefix);
        listed += miss;
        slots[slot] = entry | ((tag << 12 | nextCode) & (0u - miss));
        dictionary.slotOfCode[nextCode] = static_cast<std::uint16_t>(slot);
        nextCode += miss;
        prefix = entry >> 12 == tag ? entry & 0xFFF : value;
        if (nextCode > lastCode) [[unlikely]] {
            *listed++ = static_cast<std::uint16_t>(clearCode);
            forget(dictionary, nextCode);
            nextCode = firstCode;
        }
    };

    // A large image is coded as two halves side by side, the second after a clear code, each
    // with a dictionary of its own: a look-up then waits for the one before it in its own half
    // only, and the two chains of look-ups overlap. An image that keeps the whole dictionary is
    // coded whole, as its long strings lose more by the cut (0.7 % at scale 2 against 0.05 % on a
    // hot fire). The codes of each half are listed in order, clears among them, and packed at
    // their widths afterwards.
    const bool split = count >= SplitFrom && lastCode < LastCodeForBlocks;
    const std::size_t firstPart = split ? count / 2 : count;
    const std::size_t listRoom = firstPart + firstPart / 64 + 8;
    codes.resize(split ? 2 * listRoom : listRoom);
    std::uint16_t* const firstList = codes.data();
    std::uint16_t* const secondList = codes.data() + listRoom;
    std::uint16_t* firstListed = firstList;
    std::uint16_t* secondListed = secondList;
    if (count > 0) {
        const std::uint8_t* firstPixel = pixels + 1;
        const std::uint8_t* const firstEnd = pixels + firstPart;
        std::uint32_t firstPrefix = pixels[0];
        std::uint32_t firstNext = firstCode;
        if (split) {
            const std::uint8_t* secondPixel = firstEnd + 1;
            const std::uint8_t* const secondEnd = pixels + count;
            std::uint32_t secondPrefix = *firstEnd;
            std::uint32_t secondNext = firstCode;
            while (firstPixel < firstEnd) {
                codePixel(dictionaries[0], firstPixel, firstListed, firstPrefix, firstNext);
                codePixel(dictionaries[1], secondPixel, secondListed, secondPrefix, secondNext);
            }
            while (secondPixel < secondEnd) {
                codePixel(dictionaries[1], secondPixel, secondListed, secondPrefix, secondNext);
            }
            *secondListed++ = static_cast<std::uint16_t>(secondPrefix);
            forget(dictionaries[1], secondNext);
        }
        while (firstPixel < firstEnd) {  // the whole image when it is not split
            codePixel(dictionaries[0], firstPixel, firstListed, firstPrefix, firstNext);
        }
        *firstListed++ = static_cast<std::uint16_t>(firstPrefix);
        if (split) {
            *firstListed++ = static_cast<std::uint16_t>(clearCode);
        }
        forget(dictionaries[0], firstNext);
    }
    // The second half's codes follow the first's.
    std::uint16_t* const emitted = firstList;
    const std::size_t codeCount =
        static_cast<std::size_t>(std::copy(secondList, secondListed, firstListed) - firstList);

    // Every code is followed by the string a decoder adds for it, which widens the next code
    // once the next free one no longer fits; a clear starts again at the first width.
    put(clearCode, width);
    std::uint32_t decoderNext = firstCode;
    for (std::size_t k = 0; k < codeCount; ++k) {
        const std::uint32_t code = emitted[k];
        put(code, width);
        if (code == clearCode) {
            width = firstWidth;
            decoderNext = firstCode;
        } else if (++decoderNext > 1u << width && width < LargestWidth) {
            ++width;
        }
    }
    put(clearCode + 1, width);
    if (bitCount > 0) {
        ++out;
    }
    cutIntoBlocks(static_cast<std::size_t>(out - stream.data()), blocks);
}

void GifLzwEncoder::cutIntoBlocks(std::size_t streamSize, std::vector<std::uint8_t>& blocks) const {
    blocks.resize(streamSize + streamSize / BlockSize + 1);
    std::size_t out = 0;
    for (std::size_t at = 0; at < streamSize; at += BlockSize) {
        const std::size_t length = std::min(BlockSize, streamSize - at);
        blocks[out++] = static_cast<std::uint8_t>(length);
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), length,
                    blocks.begin() + static_cast<std::ptrdiff_t>(out));
        out += length;
    }
    blocks.resize(out);
}

}  // namespace pyrelux

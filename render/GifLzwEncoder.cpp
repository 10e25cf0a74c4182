#include "GifLzwEncoder.h"

#include <algorithm>

namespace pyrelux {

namespace {

constexpr std::size_t BlockSize = 255;

// Fibonacci hashing of the 20-bit key: the top bits of the product.
template <int Bits>
std::uint32_t slotOf(std::uint32_t key) {
    return (key * 0x9E3779B1u) >> (32 - Bits);
}

}  // namespace

GifLzwEncoder::GifLzwEncoder() = default;

void GifLzwEncoder::encode(const std::uint8_t* firstRow, std::ptrdiff_t stride, int width,
                           int height, int minimumBits, std::vector<std::uint8_t>& blocks) {
    resetDictionary();  // forgets the last image's strings, under its own code size
    minimumCodeSize = static_cast<std::uint32_t>(minimumBits);
    clearCode = 1u << minimumCodeSize;
    firstFreeCode = clearCode + 2;
    nextCode = firstFreeCode;
    codeWidth = minimumCodeSize + 1;
    widenAbove = 1u << codeWidth;
    const std::size_t pixels =
        width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                                : 0;
    // Every pixel adds at most one 12-bit code, every clear one more; PutBits stores four bytes
    // ahead.
    stream.resize(pixels * 2 + 64);
    streamSize = 0;
    bitBuffer = 0;
    bitCount = 0;
    emit(clearCode);
    if (pixels > 0) {
        // The string so far is `prefix`; runLength is not 0 when it is that many pixels of
        // `runValue` and nothing else.
        std::uint32_t prefix = firstRow[0];
        std::uint32_t runValue = prefix;
        std::uint32_t runLength = 1;
        int x = 1;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* const row = firstRow + y * stride;
            while (x < width) {
                const std::uint32_t pixel = row[x];
                if (runLength != 0 && pixel == runValue) {
                    int end = x + 1;
                    while (end < width && row[end] == pixel) {
                        ++end;
                    }
                    extendRun(pixel, end - x, prefix, runLength);
                    x = end;
                    continue;
                }
                ++x;
                const std::uint32_t key = (prefix << LargestMinimumCodeSize) | pixel;
                std::uint32_t slot = slotOf<TableBits>(key);
                std::uint32_t entry = table[slot];
                while (entry != 0 && entry >> 12 != key) {
                    slot = (slot + 1) & TableMask;
                    entry = table[slot];
                }
                // A known string grows by the pixel; an unknown one emits the prefix, takes the
                // next code and starts again at the pixel. Both are done without a branch.
                const bool known = entry != 0;
                const std::uint32_t emitMask = known ? 0u : ~0u;
                putBits(prefix & emitMask, codeWidth & emitMask);
                table[slot] = known ? entry : (key << 12 | nextCode);
                slotOfCode[nextCode] = static_cast<std::uint16_t>(slot);
                nextCode += known ? 0u : 1u;
                prefix = known ? (entry & LastCode) : pixel;
                runValue = pixel;
                runLength = known ? 0u : 1u;
                if (nextCode > widenAbove) [[unlikely]] {
                    widenOrClear();
                }
            }
            x = 0;
        }
        emit(prefix);
    }
    emit(clearCode + 1);
    flushBits();
    cutIntoBlocks(blocks);
}

// Takes `count` more pixels of `value` onto the string `prefix`, which is `length` pixels of
// `value`, exactly as the pixel-by-pixel coding would.
void GifLzwEncoder::extendRun(std::uint32_t value, int count, std::uint32_t& prefix,
                              std::uint32_t& length) {
    auto remaining = static_cast<std::uint32_t>(count);
    while (remaining > 0) {
        std::vector<std::uint16_t>& codes = runCodes[value];
        const auto longestKnown = static_cast<std::uint32_t>(codes.size()) + 1;
        if (length < longestKnown) {
            const std::uint32_t taken = std::min(remaining, longestKnown - length);
            length += taken;
            remaining -= taken;
            prefix = codes[length - 2];
            continue;
        }
        emit(prefix);
        codes.push_back(static_cast<std::uint16_t>(nextCode++));
        if (nextCode > widenAbove) {
            widenOrClear();
        }
        prefix = value;
        length = 1;
        --remaining;
    }
}

// Called once a code above widenAbove has been assigned. As in giflib, the codes widen when the
// last code emitted was written while the next free code no longer fitted, and the dictionary
// is cleared instead of assigning code 4095, so that code is taken back here.
void GifLzwEncoder::widenOrClear() {
    if (codeWidth < 12) {
        ++codeWidth;
        widenAbove = std::min(1u << codeWidth, LastCode);
        return;
    }
    emit(clearCode);
    resetDictionary();
}

void GifLzwEncoder::putBits(std::uint32_t bits, std::uint32_t count) {
    bitBuffer |= std::uint64_t{bits} << bitCount;
    bitCount += count;
    // The four low bytes are always stored; they only count once 32 bits are there.
    for (std::size_t i = 0; i < 4; ++i) {
        stream[streamSize + i] = static_cast<std::uint8_t>(bitBuffer >> (8 * i));
    }
    const std::uint32_t done = bitCount >= 32 ? 32u : 0u;
    streamSize += done / 8;
    bitBuffer >>= done;
    bitCount -= done;
}

void GifLzwEncoder::resetDictionary() {
    for (std::uint32_t code = firstFreeCode; code < nextCode; ++code) {
        table[slotOfCode[code]] = 0;  // a run's code clears a slot of this table or none
    }
    for (std::vector<std::uint16_t>& codes : runCodes) {
        codes.clear();
    }
    nextCode = firstFreeCode;
    codeWidth = minimumCodeSize + 1;
    widenAbove = 1u << codeWidth;
}

void GifLzwEncoder::flushBits() {
    while (bitCount > 0) {
        stream[streamSize++] = static_cast<std::uint8_t>(bitBuffer);
        bitBuffer >>= 8;
        bitCount = bitCount > 8 ? bitCount - 8 : 0;
    }
}

void GifLzwEncoder::cutIntoBlocks(std::vector<std::uint8_t>& blocks) const {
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

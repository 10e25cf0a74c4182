#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The LZW coding of a GIF image with 8-bit pixels, written for speed. The dictionary is a small
// open-addressing hash table that stays in cache; a pixel costs one look-up and no branch on
// whether its string is known (noise makes that unpredictable); and a run of one value (most of
// a fire is black) jumps along the known codes of that value's runs instead of looking up every
// pixel. The codes are the ones plain LZW chooses: they grow from one bit above the minimum code
// size to 12 bits and the table is cleared when it is full, exactly as giflib's own encoder does,
// so every decoder reads the result.

namespace pyrelux {

class GifLzwEncoder {
public:
    static constexpr int LargestMinimumCodeSize = 8;

    GifLzwEncoder();

    // Encodes `height` rows of `width` pixels, row r starting at firstRow + r * stride, into
    // `blocks` as the file's sub-blocks: a length byte (1..255) and that many bytes, repeated.
    // Every pixel must be below 2 ^ minimumCodeSize (2..8). The terminating empty block is left
    // to the writer.
    void encode(const std::uint8_t* firstRow, std::ptrdiff_t stride, int width, int height,
                int minimumCodeSize, std::vector<std::uint8_t>& blocks);

private:
    static constexpr std::uint32_t CodeLimit = 4096;  // 12-bit codes
    static constexpr std::uint32_t LastCode = CodeLimit - 1;
    static constexpr int TableBits = 14;  // 16384 slots for at most 3837 strings: short probes
    static constexpr std::uint32_t TableMask = (1u << TableBits) - 1;

    void extendRun(std::uint32_t value, int count, std::uint32_t& prefix, std::uint32_t& length);
    void widenOrClear();
    void emit(std::uint32_t code) { putBits(code, codeWidth); }
    void putBits(std::uint32_t bits, std::uint32_t count);
    void resetDictionary();
    void flushBits();
    void cutIntoBlocks(std::vector<std::uint8_t>& blocks) const;

    // A slot holds (key << 12) | code, where the key (prefix code << 8) | pixel names the
    // string "prefix, then pixel"; 0 is an empty slot, since no string has code 0.
    std::array<std::uint32_t, std::size_t{1} << TableBits> table{};
    // The slot of each code, so that a reset clears only the slots in use.
    std::array<std::uint16_t, CodeLimit> slotOfCode{};
    // runCodes[v][i] is the code of the string of i + 2 pixels of value v. Such strings only
    // arise from runs and are only looked up there, so they never enter the table.
    std::array<std::vector<std::uint16_t>, 256> runCodes;

    std::uint32_t minimumCodeSize = LargestMinimumCodeSize;
    std::uint32_t clearCode = 1u << LargestMinimumCodeSize;
    std::uint32_t firstFreeCode = clearCode + 2;
    std::uint32_t nextCode = firstFreeCode;
    std::uint32_t codeWidth = LargestMinimumCodeSize + 1;
    // A code assigned above this widens the codes, or, at 12 bits, clears the dictionary.
    std::uint32_t widenAbove = 1u << (LargestMinimumCodeSize + 1);
    std::uint64_t bitBuffer = 0;
    std::uint32_t bitCount = 0;
    std::vector<std::uint8_t> stream;
    std::size_t streamSize = 0;
};

}  // namespace pyrelux

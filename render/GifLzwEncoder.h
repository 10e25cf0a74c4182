#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The LZW coding of one GIF image, with a dictionary of its own. Strings are looked up in an
// open-addressing hash table; the codes are listed as the pixels are read and packed into bits at
// their widths afterwards. The dictionary grows to all 4096 codes of 12 bits and is then cleared
// and grown afresh: a fire's noise soon outgrows the strings of an old dictionary.

namespace pyrelux {

class GifLzwEncoder {
public:
    static constexpr int TableBits = 14;  // 16384 slots for at most 4096 strings

    // Encodes `count` pixels, top row first, into `blocks` as the file's sub-blocks: a length
    // byte (1..255) and that many bytes, repeated. Every pixel must be below 2 ^ minimumCodeSize
    // (2..8). The terminating empty block is left to the writer.
    void encode(const std::uint8_t* pixels, std::size_t count, int minimumCodeSize,
                std::vector<std::uint8_t>& blocks);

private:
    void listCodes(const std::uint8_t* pixels, std::size_t count, std::uint32_t clearCode);
    void forget(std::uint32_t firstCode, std::uint32_t nextCode);
    void packCodes(int minimumCodeSize, std::vector<std::uint8_t>& blocks);

    // A slot holds (key + 1) << 12 | code, where the key (prefix code << 8) | pixel names the
    // string "prefix, then pixel"; 0 is an empty slot. Between images the table is empty.
    std::array<std::uint32_t, std::size_t{1} << TableBits> slots{};
    std::array<std::uint16_t, 4096> slotOfCode{};  // so that a clear empties only slots in use
    std::vector<std::uint16_t> codes;              // in order, clears among them
    std::vector<std::uint8_t> stream;
};

}  // namespace pyrelux

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The LZW coding of a GIF image, written for speed. The dictionary is an open-addressing hash
// table kept under a quarter full, so that a look-up rarely meets another string; the coder's
// state lives in registers, and a pixel costs one look-up with no branch on whether its string
// is known (noise makes that unpredictable). A large image of noise is coded as two halves side
// by side, each with its own dictionary, so that the two chains of look-ups overlap. The codes are
// only listed there, and packed into bits at their widths afterwards. The noise of a fire repeats
// few long strings, so the dictionary can be cleared when its codes would grow to 12 bits, at half
// the 4096 codes they can number: the 11-bit codes of a young dictionary make a smaller image than
// an old one's 12-bit codes (about 2.5 % on a hot fire, and no larger on a picture burning). Scaled
// frames, whose pixels come in blocks, gain from the whole dictionary. Every code is one plain LZW
// writes at that point and the widths grow as every decoder expects.

namespace pyrelux {

class GifLzwEncoder {
public:
    static constexpr int LargestMinimumCodeSize = 8;
    // The last code a dictionary assigns before it is cleared: the young dictionary of 11-bit
    // codes for noise, the whole 12-bit one for images of larger pixels, whose blocks repeat.
    static constexpr std::uint32_t LastCodeForNoise = 2047;
    static constexpr std::uint32_t LastCodeForBlocks = 4095;
    // Images of this many pixels or more are coded as two halves side by side, unless they keep
    // the whole dictionary.
    static constexpr std::size_t SplitFrom = 8192;

    // Encodes `count` pixels, top row first, into `blocks` as the file's sub-blocks: a length
    // byte (1..255) and that many bytes, repeated. Every pixel must be below 2 ^ minimumCodeSize
    // (2..8). The terminating empty block is left to the writer.
    void encode(const std::uint8_t* pixels, std::size_t count, int minimumCodeSize,
                std::vector<std::uint8_t>& blocks, std::uint32_t lastCode = LastCodeForNoise);

private:
    static constexpr int TableBits = 14;  // 16384 slots for at most 3838 strings
    static constexpr std::size_t CodeLimit = 4096;

    void cutIntoBlocks(std::size_t streamSize, std::vector<std::uint8_t>& blocks) const;

    struct Dictionary {
        // A slot holds (key + 1) << 12 | code, where the key (prefix code << 8) | pixel names
        // the string "prefix, then pixel"; 0 is an empty slot.
        std::array<std::uint32_t, std::size_t{1} << TableBits> slots{};
        // The slot of each code, so that a clear empties only the slots in use.
        std::array<std::uint16_t, CodeLimit> slotOfCode{};
    };
    std::array<Dictionary, 2> dictionaries{};  // one for each half of a large image
    std::vector<std::uint16_t> codes;          // in order, clears among them
    std::vector<std::uint8_t> stream;
};

}  // namespace pyrelux
